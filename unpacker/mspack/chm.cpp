/*
 * Walks the pages of a compiled help file through libmspack. OpenChm checks the signature, builds
 * a HelpFile and has libmspack read the directory; Item then moves a cursor along the entry list
 * and passes the wanted ones to EntryWalk, which extracts them and applies the budget. Open must
 * succeed before Item, which reads the opened header.
 */
#include "mspack/chm.h"

#include "mspack/entry_walk.h"
#include "mspack/mspack_format.h"
#include "oxa/platform/text.h"
#include "shims/mspack_system.h"

#include <string_view>

namespace oxa::unp {
namespace mspack {
namespace {

struct ChmDecompressorFree {
    void operator()(mschm_decompressor* d) const { mspack_destroy_chm_decompressor(d); }
};

// Compares the start of the name, leading slash included: "/#SYSTEM" is passed over, "/index.htm"
// is not.
bool SystemEntry(std::string_view name) {
    for (const std::string_view prefix : kChmSystemPrefixes) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

// libmspack's decompressor and opened help file over our input. Not movable: libmspack keeps
// the addresses of the system table and of the source endpoint.
class HelpFile final : public Container {
  public:
    // `walk_` refers to the member `sink_`, and `source_` to `input_` and the walk's budget, so
    // reads by libmspack are tied to the same budget as the items.
    explicit HelpFile(const OpenRequest& request)
        : input_(request.input), sink_(request.sink), walk_(sink_, request.limits, input_.size()),
          source_(shims::MspackEndpoint::Reading(input_, &walk_.budget())) {}
    ~HelpFile() override {
        // Closed while `decompressor_` is still alive; a HelpFile whose Open failed has a null
        // header and skips this.
        if (header_ != nullptr) decompressor_->close(decompressor_.get(), header_);
    }
    HelpFile(const HelpFile&) = delete;
    HelpFile& operator=(const HelpFile&) = delete;

    bool Open() {
        decompressor_.reset(mspack_create_chm_decompressor(system_.get()));
        if (!decompressor_) return false;
        header_ = decompressor_->open(decompressor_.get(), source_.name());
        return header_ != nullptr;
    }

    ItemResult Item(int32_t index) override {
        if (index == 0) cursor_ = header_->files;
        while (cursor_ != nullptr) {
            // Asked before entries that will be passed over too, so a long run of them still
            // answers to the budget.
            if (!walk_.Continue()) return walk_.Refused();
            mschmd_file* file = cursor_;
            cursor_ = file->next;
            const std::string_view name(file->filename != nullptr ? file->filename : "");
            // The length is signed in libmspack, so zero and negative values are dropped before
            // the cast below could turn them into huge sizes.
            if (file->length <= 0 || SystemEntry(name)) continue;
            return walk_.Extract(index, static_cast<std::uint64_t>(file->length),
                                 platform::Utf8ToUtf16(name), [&](const char* target) {
                                     return decompressor_->extract(decompressor_.get(), file,
                                                                   target);
                                 });
        }
        return EntryWalk::End();
    }

  private:
    // Keep this order: later members refer to earlier ones, and `decompressor_` must go before the
    // system table and source it uses.
    Input input_;
    SinkSettings sink_;
    EntryWalk walk_;
    shims::MspackEndpoint source_;
    shims::MspackSystem system_;
    std::unique_ptr<mschm_decompressor, ChmDecompressorFree> decompressor_;
    mschmd_header* header_ = nullptr;
    // Null until Item(0) sets it, so a walk begun at another index answers the end at once.
    mschmd_file* cursor_ = nullptr;
};

} // namespace
} // namespace mspack

bool SniffChm(std::span<const std::byte> head) {
    // A head shorter than the signature fails the comparison, so no length check is needed.
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return text.starts_with(mspack::kChmSignature);
}

std::unique_ptr<Container> OpenChm(const OpenRequest& request) {
    const auto head = request.input.Read(0, mspack::kChmSignature.size());
    if (!head || !SniffChm(*head)) return nullptr;
    auto help = std::make_unique<mspack::HelpFile>(request);
    if (!help->Open()) return nullptr;
    return help;
}

} // namespace oxa::unp
