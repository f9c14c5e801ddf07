#include "script_scan.h"

#include "outside_call.h"
#include "text_limits.h"
#include "text_match.h"
#include "textscan.h"

#include <algorithm>
#include <cstring>

namespace oxa::engine::textscan {
namespace {

namespace rec = oxa::records;

// The object's head: ObjectWindow1 and ObjectWindow2 as one region.
const std::uint8_t* HeadOf(const TScanObject& object) {
    return reinterpret_cast<const std::uint8_t*>(&object) + offsetof(TScanObject, ObjectWindow1);
}

// The text block's arrays and counts as the outside functions take them. The block comes from
// the memory library, so these fields are aligned even though the record is packed.
std::uint8_t** LinesOf(TTextWork& text) {
    return reinterpret_cast<std::uint8_t**>(OXA_FIELD_ADDRESS(text, TTextWork, Lines));
}
std::int32_t* LineStartsOf(TTextWork& text) {
    return reinterpret_cast<std::int32_t*>(OXA_FIELD_ADDRESS(text, TTextWork, LineStart));
}
std::int32_t* CountField(TTextWork& text, std::size_t offset) {
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(&text) + offset);
}

std::uint32_t HeadTextLength(const TScanObject& object) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(rec::GetFileSize(object), 0, kTextSourceBytes));
}

std::uint32_t HeadLength(const TScanObject& object) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(rec::GetHeadLength(object), 0, kHeadRegionBytes));
}

// One call of the base library on the current text; answers its b2 (the encoded-script
// request).
std::uint8_t AskBaseLibrary(std::int32_t handle, TScanObject& object, TTextWork& text,
                            const ScriptScanContext& context) {
    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    CallOutside(context.baseScript, false, handle, &object, text.FlatText, LinesOf(text),
                LineStartsOf(text), rec::GetLineCount(text), rec::GetFlatLength(text),
                object.VirusName, &b1, &b2);
    return b2;
}

// The decode block of the encoded-script pass, from the memory library.
class DecodeBlock {
  public:
    DecodeBlock(const TEngineFunctions& services, std::int32_t owner)
        : services_(services), owner_(owner) {
        void* block = nullptr;
        if (CallOutside(services.AllocateMemory, std::int32_t{-1}, owner, &block,
                        static_cast<std::uint32_t>(kDecodedScriptBytes)) == 0)
            block_ = static_cast<std::uint8_t*>(block);
        if (block_ != nullptr) std::memset(block_, 0, kDecodedScriptBytes);
    }
    ~DecodeBlock() {
        if (block_ != nullptr) CallOutsideVoid(services_.FreeMemory, owner_, block_);
    }
    DecodeBlock(const DecodeBlock&) = delete;
    DecodeBlock& operator=(const DecodeBlock&) = delete;
    std::uint8_t* data() const { return block_; }

  private:
    const TEngineFunctions& services_;
    std::int32_t owner_;
    std::uint8_t* block_ = nullptr;
};

void ScanEncodedParts(std::int32_t handle, TScanObject& object, TTextWork& text,
                      const ScriptScanContext& context) {
    const DecodeBlock block(context.services, handle);
    if (block.data() == nullptr) return;
    std::int32_t decodedLength = 1;
    DecodeScriptEncoded(std::span<const std::uint8_t>(HeadOf(object), HeadLength(object)),
                        std::span<std::uint8_t>(block.data(), kDecodedScriptBytes), decodedLength);
    NormaliseText(context.services, text, block.data(),
                  static_cast<std::uint32_t>(std::max(decodedLength - 1, 0)));
    MatchScriptRecords(context.data, text, context.services.AVEPos, object);
    if (object.Detection == 0) AskBaseLibrary(handle, object, text, context);
}

} // namespace

void NormaliseText(const TEngineFunctions& services, TTextWork& text, const std::uint8_t* source,
                   std::uint32_t length) {
    rec::SetLineCount(text, 0);
    rec::SetFlatLength(text, 0);
    CallOutsideVoid(services.FilterText, text.FlatText, source, LineStartsOf(text), LinesOf(text),
                    CountField(text, offsetof(TTextWork, LineCount)),
                    CountField(text, offsetof(TTextWork, FlatLength)),
                    std::min(length, kTextSourceBytes), kFlatCapacity);
}

void ScanScriptObject(std::int32_t handle, TScanObject& object, TTextWork& text,
                      const ScriptScanContext& context) {
    const TAVEPos avePos = context.services.AVEPos;
    NormaliseText(context.services, text, HeadOf(object), HeadTextLength(object));
    MatchScriptRecords(context.data, text, avePos, object);

    std::uint8_t encoded = 0;
    if (object.Detection == 0) encoded = AskBaseLibrary(handle, object, text, context);
    if (object.Detection == 0 && encoded != 0) ScanEncodedParts(handle, object, text, context);

    if (object.Detection == 0 && rec::GetFileSize(object) > kTailScanFileSize) {
        NormaliseText(context.services, text, object.ObjectWindow2 + kTailOffset, kTailBytes);
        MatchScriptRecords(context.data, text, avePos, object);
        if (object.Detection == 0) AskBaseLibrary(handle, object, text, context);
    }
}

} // namespace oxa::engine::textscan
