#include "unshield/volume_stage.h"

#include "oxa/platform/link.h"
#include "oxa/platform/path.h"
#include "unshield/unshield_format.h"

#include <cctype>
#include <random>

namespace oxa::unp::unshield {
namespace {

// Volumes of one set linked at most; real sets stay far below.
constexpr int kMaxVolumes = 256;
// Attempts at a stage name nobody holds.
constexpr int kNameAttempts = 16;

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// libunshield's prefix of a file name: up to its first dot or digit.
std::string Prefix(std::string_view name) {
    std::size_t end = 0;
    while (end < name.size() && name[end] != '.' &&
           !std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    return std::string(name.substr(0, end));
}

// The set's folder as libunshield searches it: a file by its exact name, else ignoring case.
// The folder is listed at most once: every volume number past the set's last one misses its
// exact name, and the header file's name misses whenever only volumes are there.
class SetFolder {
  public:
    explicit SetFolder(std::string folder) : folder_(std::move(folder)) {}

    std::optional<std::string> Find(const std::string& name) {
        const std::string exact = platform::JoinPath(folder_, name);
        if (platform::FileExists(exact)) return exact;
        if (!listed_) {
            listed_ = true;
            if (auto names = platform::FindFiles(folder_, "*")) names_ = std::move(*names);
        }
        for (const std::string& candidate : names_) {
            if (SameIgnoringCase(candidate, name)) return platform::JoinPath(folder_, candidate);
        }
        return std::nullopt;
    }

  private:
    std::string folder_;
    bool listed_ = false;
    std::vector<std::string> names_;
};

std::string Letters(std::mt19937& random) {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += static_cast<char>('a' + random() % 26);
    return text;
}

} // namespace

std::unique_ptr<VolumeStage> VolumeStage::Make(const std::string& path,
                                               const std::string& stageFolder, std::string* why) {
    const std::string_view parent = platform::ParentFolder(path);
    SetFolder folder(std::string(parent.empty() ? "." : parent));
    const std::string prefix = Prefix(platform::FileName(path));
    // The header file of the set's first volume, else the first volume itself.
    auto source = folder.Find(prefix + "1.hdr");
    if (!source) source = folder.Find(prefix + "1.cab");
    if (!source) {
        *why = "no header file or first volume beside the file";
        return nullptr;
    }
    auto file = platform::OpenForScan(*source);
    if (!file) {
        *why = "header file cannot be opened";
        return nullptr;
    }
    auto size = file->Size();
    if (!size) return nullptr;
    std::vector<std::byte> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(*size, kMaxHeaderBytes)));
    auto got = file->ReadAt(0, bytes);
    if (!got || *got != bytes.size()) {
        *why = "header file cannot be read";
        return nullptr;
    }
    std::unique_ptr<VolumeStage> stage(new VolumeStage);
    const auto facts = CheckHeader(bytes::ByteView(bytes), why);
    if (!facts) return nullptr;
    stage->facts_ = *facts;

    std::mt19937 random(std::random_device{}());
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts && !stage->header_; ++attempt) {
        name = platform::JoinPath(stageFolder, "cabis" + Letters(random));
        if (auto created = platform::TempFile::Create(name + "1.hdr")) {
            stage->header_.emplace(std::move(*created));
        }
    }
    if (!stage->header_ || !stage->header_->file().WriteAt(0, bytes)) {
        *why = "the header copy cannot be written";
        return nullptr;
    }
    for (int n = 1; n <= kMaxVolumes; ++n) {
        const auto volume = folder.Find(prefix + std::to_string(n) + ".cab");
        if (!volume) break;
        auto opened = platform::OpenForScan(*volume);
        if (!opened) break;
        const std::string link = name + std::to_string(n) + ".cab";
        if (!platform::CreateSymlink(platform::DescriptorPath(*opened), link)) break;
        stage->links_.push_back(link);
        stage->volumes_.push_back(std::move(*opened));
    }
    return stage;
}

VolumeStage::~VolumeStage() {
    for (const std::string& link : links_)
        (void)platform::DeleteFile(link);
}

} // namespace oxa::unp::unshield
