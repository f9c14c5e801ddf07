#include "tar_append.h"

#include "dump_limits.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace oxa::engine::dump {
namespace {

using oxa::platform::Error;
using oxa::platform::File;
using oxa::platform::MakeError;
using oxa::platform::Printable;
using oxa::platform::Status;

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kModeOffset = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kMtimeOffset = 136;
constexpr std::size_t kChecksumOffset = 148;
constexpr std::size_t kChecksumWidth = 8;
constexpr std::size_t kTypeOffset = 156;
constexpr std::size_t kMagicOffset = 257;
constexpr std::string_view kMode = "000644 ";
constexpr std::string_view kMtime = "06071603740";
constexpr std::string_view kMagic = "ustar  ";

void Put(TarHeader& header, std::size_t offset, std::string_view text) {
    std::memcpy(header.data() + offset, text.data(), text.size());
}

std::uint64_t RoundUpToBlock(std::uint64_t size) {
    return (size + kTarBlock - 1) / kTarBlock * kTarBlock;
}

// The archive stays locked for the append, so two appenders cannot interleave members.
class LockedArchive {
  public:
    static oxa::platform::Result<LockedArchive> Open(const std::string& path) {
        auto file = oxa::platform::OpenFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0644);
        if (!file) return std::unexpected(file.error());
        if (auto locked = oxa::platform::LockExclusive(*file, Printable(path)); !locked)
            return std::unexpected(locked.error());
        return LockedArchive(std::move(*file));
    }
    const File& file() const { return file_; }

  private:
    explicit LockedArchive(File file) : file_(std::move(file)) {}
    File file_;
};

} // namespace

std::string OctalField(std::uint64_t value, std::size_t width) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    if (digits.size() >= width) return digits.substr(0, width);
    return std::string(width - digits.size(), '0') + digits;
}

TarHeader MakeTarHeader(std::string_view name, std::uint32_t size) {
    TarHeader header{};
    Put(header, kNameOffset, name.substr(0, kMaxMemberNameBytes));
    Put(header, kModeOffset, kMode);
    Put(header, kSizeOffset, OctalField(size, 11));
    Put(header, kMtimeOffset, kMtime);
    Put(header, kTypeOffset, "0");
    Put(header, kMagicOffset, kMagic);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const bool inChecksum = i >= kChecksumOffset && i < kChecksumOffset + kChecksumWidth;
        checksum += inChecksum ? unsigned{' '} : std::to_integer<unsigned>(header[i]);
    }
    Put(header, kChecksumOffset, OctalField(checksum, 7));
    return header;
}

Status TarAppendFile(const std::string& archivePath, const std::string& memberPath,
                     std::string_view memberName) {
    if (!oxa::platform::FileExists(memberPath)) {
        return std::unexpected(MakeError(ENOENT, "tar member " + Printable(memberPath), "missing"));
    }
    auto archive = LockedArchive::Open(archivePath);
    if (!archive) return std::unexpected(archive.error());
    auto member = oxa::platform::OpenForScan(memberPath);
    if (!member) return std::unexpected(member.error());
    auto size = member->Size();
    if (!size) return std::unexpected(size.error());
    if (*size == 0 || *size >= kMaxMemberBytes) {
        return std::unexpected(
            MakeError(EFBIG, "tar member " + Printable(memberPath), "empty, or 64 MB or more"));
    }
    // Zero-filled up to the block: the padding, and the tail of a file that shrank meanwhile.
    std::vector<std::byte> data(RoundUpToBlock(*size));
    if (auto read = member->ReadAt(0, std::span(data.data(), static_cast<std::size_t>(*size)));
        !read) {
        return std::unexpected(read.error());
    }
    const std::string_view name =
        memberName.empty() ? oxa::platform::FileName(memberPath) : memberName;
    const TarHeader header = MakeTarHeader(name, static_cast<std::uint32_t>(*size));
    auto end = archive->file().Size();
    if (!end) return std::unexpected(end.error());
    if (auto ok = archive->file().WriteAt(*end, header); !ok) return ok;
    if (auto ok = archive->file().WriteAt(*end + kTarBlock, data); !ok) {
        // Leave no half member behind: a later append would misalign every member after it.
        (void)archive->file().Truncate(*end);
        return ok;
    }
    return {};
}

} // namespace oxa::engine::dump
