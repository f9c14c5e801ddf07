/*
 * Walks the files of a Microsoft cabinet through libmspack and hands them out one at a time.
 * OpenCabMs checks the signature and calls OpenCabinet, which builds a CabinetWalk and has
 * libmspack parse the headers; Cabinet then forwards Item to that walk. Item moves a cursor along
 * libmspack's file list and leaves extraction, size checks and budget refusals to EntryWalk. Open
 * must succeed before Item is called, since Item reads the opened cabinet.
 */
#include "mspack/cabinet.h"

#include "mspack/entry_walk.h"
#include "mspack/mspack_format.h"
#include "oxa/platform/text.h"
#include "shims/mspack_system.h"

#include <string_view>

namespace oxa::unp {
namespace mspack {

struct CabDecompressorFree {
    void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};

// libmspack's decompressor and opened cabinet over our input. Not movable: libmspack keeps
// the addresses of the system table and of the source endpoint.
class CabinetWalk {
  public:
    // EntryWalk keeps a reference to its sink settings, so it is given the member `sink_` and not
    // the parameter, which may be gone by the first Item.
    CabinetWalk(const Input& input, const SinkSettings& sink, const BudgetLimits& limits)
        : input_(input), sink_(sink), walk_(sink_, limits, input_.size()),
          source_(shims::MspackEndpoint::Reading(input_, &walk_.budget())) {}
    // Runs before the members are destroyed, so the decompressor that must close the cabinet still
    // exists. After a failed Open there is no cabinet to close.
    ~CabinetWalk() {
        if (cabinet_ != nullptr) decompressor_->close(decompressor_.get(), cabinet_);
    }
    CabinetWalk(const CabinetWalk&) = delete;
    CabinetWalk& operator=(const CabinetWalk&) = delete;

    bool Open() {
        decompressor_.reset(mspack_create_cab_decompressor(system_.get()));
        if (!decompressor_) return false;
        cabinet_ = decompressor_->open(decompressor_.get(), source_.name());
        return cabinet_ != nullptr;
    }

    ItemResult Item(int32_t index) {
        // Just 0 has an effect on the position; other indexes continue from the cursor and serve
        // as the item's number.
        if (index == 0) cursor_ = cabinet_->files;
        while (cursor_ != nullptr) {
            if (!walk_.Continue()) return walk_.Refused();
            mscabd_file* file = cursor_;
            // Advanced before extraction, so a file that fails is not tried again by the next
            // call.
            cursor_ = file->next;
            // Files passed over use up no index: with lengths 0 and 5, Item(0) answers the second
            // file.
            if (file->length == 0 || ContinuedFromPrevious(*file)) continue;
            return walk_.Extract(index, file->length, Name(*file), [&](const char* target) {
                return decompressor_->extract(decompressor_.get(), file, target);
            });
        }
        return EntryWalk::End();
    }

  private:
    // libmspack gives a file whose data begins in the previous cabinet the cabinet's first
    // folder; without that cabinet nothing of the folder can be decoded.
    bool ContinuedFromPrevious(const mscabd_file& file) const {
        return (cabinet_->flags & MSCAB_HDR_PREVCAB) != 0 && file.folder == cabinet_->folders;
    }

    static std::u16string Name(const mscabd_file& file) {
        const std::string_view bytes(file.filename != nullptr ? file.filename : "");
        if (file.attribs & MSCAB_ATTRIB_UTF_NAME) return platform::Utf8ToUtf16(bytes);
        return platform::CodePageToUtf16(bytes, platform::CodePage::Ansi);
    }

    // Order matters: `walk_` and `source_` refer to members above them, and `decompressor_` is
    // destroyed before the system table and source it was given.
    Input input_;
    SinkSettings sink_;
    EntryWalk walk_;
    shims::MspackEndpoint source_;
    shims::MspackSystem system_;
    std::unique_ptr<mscab_decompressor, CabDecompressorFree> decompressor_;
    mscabd_cabinet* cabinet_ = nullptr;
    mscabd_file* cursor_ = nullptr;
};

} // namespace mspack

Cabinet::Cabinet(std::unique_ptr<mspack::CabinetWalk> walk) : walk_(std::move(walk)) {}
// Defined here because destroying the unique_ptr needs the complete CabinetWalk, which the header
// only declares.
Cabinet::~Cabinet() = default;
ItemResult Cabinet::Item(int32_t index) {
    return walk_->Item(index);
}

std::unique_ptr<Cabinet> OpenCabinet(const Input& input, const SinkSettings& sink,
                                     const BudgetLimits& limits) {
    auto walk = std::make_unique<mspack::CabinetWalk>(input, sink, limits);
    if (!walk->Open()) return nullptr;
    // Moving the pointer leaves the CabinetWalk where it is, so the addresses libmspack holds
    // remain valid.
    return std::make_unique<Cabinet>(std::move(walk));
}

// The parameter owns the cabinet, so its destruction as the call ends does the closing.
int32_t CloseCabinet(std::unique_ptr<Cabinet> cabinet) {
    return cabinet ? OXA_UNP_ITEM : OXA_UNP_SKIPPED;
}

bool SniffCabMs(std::span<const std::byte> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return text.starts_with(mspack::kCabinetSignature);
}

std::unique_ptr<Container> OpenCabMs(const OpenRequest& request) {
    const auto head = request.input.Read(0, mspack::kCabinetSignature.size());
    if (!head || !SniffCabMs(*head)) return nullptr;
    return OpenCabinet(request.input, request.sink, request.limits);
}

} // namespace oxa::unp
