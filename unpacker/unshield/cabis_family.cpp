#include "unshield/cabis_family.h"

#include "oxa/platform/memory_file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"
#include "unshield/unshield_format.h"
#include "unshield/volume_stage.h"

#include <libunshield.h>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::unp {
namespace unshield {
namespace {

// Bytes copied from libunshield's output into the sink per step (the budget is polled at
// each).
constexpr std::size_t kCopyChunk = 64 * 1024;
struct UnshieldClose {
    void operator()(Unshield* handle) const { unshield_close(handle); }
};
using UnshieldPtr = std::unique_ptr<Unshield, UnshieldClose>;

// libunshield reports every damaged descriptor on stderr; its level is process-wide, and
// nothing here reads its messages.
void QuietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { unshield_set_log_level(UNSHIELD_LOG_LEVEL_LOWEST); });
}

class Cabinet final : public Container {
  public:
    Cabinet(const OpenRequest& request, std::unique_ptr<VolumeStage> stage, UnshieldPtr handle)
        : sink_(request.sink), budget_(request.limits, request.input.size()),
          stage_(std::move(stage)), handle_(std::move(handle)),
          count_(unshield_file_count(handle_.get())), unicode_(unshield_is_unicode(handle_.get())),
          chunk_(kCopyChunk) {}

    ItemResult Item(int32_t index) override {
        if (index == 0) next_ = 0;
        while (next_ < count_) {
            if (!budget_.ok() || !budget_.Poll()) return Refused();
            const int descriptor = next_++;
            if (!Usable(descriptor)) continue;
            return Extract(index, descriptor);
        }
        return End({});
    }

  private:
    // Present, not flagged invalid, with a name and data (libunshield's validity), and not
    // empty.
    bool Usable(int descriptor) const {
        return unshield_file_is_valid(handle_.get(), descriptor) &&
               unshield_file_size(handle_.get(), descriptor) > 0;
    }

    std::u16string Name(int descriptor) const {
        Unshield* h = handle_.get();
        std::string name;
        const int directory = unshield_file_directory(h, descriptor);
        if (directory >= 0 && directory < unshield_directory_count(h)) {
            const char* folder = unshield_directory_name(h, directory);
            if (folder != nullptr && *folder != '\0') {
                name = folder;
                name += '/';
            }
        }
        const char* file = unshield_file_name(h, descriptor);
        name += file != nullptr ? file : "";
        if (name.size() > kMaxNameBytes) name.resize(kMaxNameBytes);
        return unicode_ ? platform::Utf8ToUtf16(name)
                        : platform::CodePageToUtf16(name, platform::CodePage::Ansi);
    }

    ItemResult Extract(int32_t index, int descriptor) {
        std::u16string name = Name(descriptor);
        if (!budget_.TakeItem()) return Refused(std::move(name));
        const std::uint64_t size = unshield_file_size(handle_.get(), descriptor);
        ItemSink sink(sink_, index, size, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        // libunshield writes only to a file name: it gets an anonymous memory file, which
        // vanishes with its descriptor whatever happens, so no partial file can stay.
        auto output = platform::MemoryFile::Create("oxa-cabis-item");
        if (!output)
            return Failed(sink, OXA_UNP_NOT_DELIVERED, std::move(name),
                          "no memory file for the item");
        if (!unshield_file_save(handle_.get(), descriptor, output->path().c_str())) {
            return Failed(sink, OXA_UNP_DATA_ERROR, std::move(name),
                          "descriptor " + std::to_string(descriptor) +
                              " cannot be unpacked (a volume missing, damaged data or an MD5 "
                              "mismatch)");
        }
        if (!Copy(output->file(), sink)) {
            if (!budget_.ok()) refusalReported_ = true;
            sink.Decide(OXA_UNP_NOT_DELIVERED); // a code the sink decided first stays
            return Diagnosed(sink.Finish(std::move(name)),
                             budget_.ok() ? "item refused" : budget_.why());
        }
        if (sink.written() != size) {
            sink.Decide(OXA_UNP_DATA_ERROR);
            return Diagnosed(sink.Finish(std::move(name)),
                             "descriptor " + std::to_string(descriptor) + ": " +
                                 std::to_string(sink.written()) + " bytes unpacked, " +
                                 std::to_string(size) + " declared");
        }
        return sink.Finish(std::move(name));
    }

    bool Copy(const platform::File& from, ItemSink& sink) {
        for (std::uint64_t offset = 0;;) {
            const auto got = from.ReadAt(offset, chunk_);
            if (!got) return false;
            if (*got == 0) return true;
            if (!sink.Write(std::span(chunk_).first(*got))) return false;
            offset += *got;
        }
    }

    static ItemResult Failed(ItemSink& sink, int32_t code, std::u16string name, std::string why) {
        sink.Decide(code);
        return Diagnosed(sink.Finish(std::move(name)), std::move(why));
    }
    static ItemResult Diagnosed(ItemResult result, std::string why) {
        if (result.code != OXA_UNP_ITEM) result.diagnostic = std::move(why);
        return result;
    }
    // The budget's refusal, answered once as an item not delivered; the end after that.
    ItemResult Refused(std::u16string name = {}) {
        if (refusalReported_) return End(budget_.why());
        refusalReported_ = true;
        return Diagnosed(ItemResult::Code(OXA_UNP_NOT_DELIVERED, std::move(name)), budget_.why());
    }
    static ItemResult End(std::string why) {
        ItemResult result = ItemResult::Code(OXA_UNP_END);
        result.diagnostic = std::move(why);
        return result;
    }

    SinkSettings sink_;
    Budget budget_;
    std::unique_ptr<VolumeStage> stage_; // outlives the handle, which reads its files
    UnshieldPtr handle_;
    int count_;
    bool unicode_;
    std::vector<std::byte> chunk_;
    int next_ = 0;
    bool refusalReported_ = false;
};

} // namespace
} // namespace unshield

bool SniffCabIs(std::span<const std::byte> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return text.starts_with(unshield::kSignature);
}

std::unique_ptr<Container> OpenCabIs(const OpenRequest& request) {
    using namespace unshield;
    // libunshield reads by file name, from the first byte: a memory image, or a cabinet at
    // an offset inside another file, cannot be handed to it.
    const std::string& path = request.input.path();
    if (path.empty() || request.input.startOffset() != 0) return nullptr;
    const auto head = request.input.Read(0, kSignature.size());
    if (!head || !SniffCabIs(*head)) return nullptr;
    std::string why;
    const std::string folder(platform::ParentFolder(request.sink.tempName(0)));
    if (folder.empty()) return nullptr; // no temporary folder: nowhere to stage the volumes
    auto stage = VolumeStage::Make(path, folder, &why);
    if (!stage) return nullptr;
    QuietLibrary();
    UnshieldPtr handle(unshield_open(stage->header().c_str()));
    if (!handle || unshield_file_count(handle.get()) <= 0 ||
        static_cast<std::uint32_t>(unshield_file_count(handle.get())) != stage->facts().files) {
        return nullptr;
    }
    return std::make_unique<Cabinet>(request, std::move(stage), std::move(handle));
}

} // namespace oxa::unp
