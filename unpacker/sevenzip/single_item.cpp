/*
 * Drives the extract callback around one decode. The decoder pushes its bytes through ItemOutput,
 * and a status other than S_OK from it ends the extraction before an operation result is set.
 */
#include "sevenzip/single_item.h"

#include <algorithm>
#include <memory>

namespace oxa::unp::sevenzip {

HRESULT ItemOutput::Deliver(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const auto step = static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
        uint32_t written = 0;
        if (const HRESULT hr = out_.Write(bytes.data(), step, &written); hr != S_OK) return hr;
        // Zero would repeat the same write forever, and a count above the step could carry subspan
        // past the end.
        if (written == 0 || written > step) return E_FAIL;
        bytes = bytes.subspan(written);
        decoded_ += written;
    }
    return progress_.SetCompleted(&decoded_);
}

HRESULT ExtractSingleItem(IArchiveExtractCallback& callback, uint64_t packedSize,
                          const std::function<ItemDecoded(ItemOutput&)>& decode) {
    (void)callback.SetTotal(packedSize);
    ISequentialOutStream* stream = nullptr;
    const HRESULT asked = callback.GetStream(0, &stream, kExtract);
    const auto release = [](ISequentialOutStream* s) {
        if (s != nullptr) s->Release();
    };
    // Owned before the result is checked, so a stream handed out alongside an error is released
    // too.
    std::unique_ptr<ISequentialOutStream, decltype(release)> held(stream, release);
    if (asked != S_OK) return asked;
    if (!held) return S_OK;
    if (const HRESULT hr = callback.PrepareOperation(kExtract); hr != S_OK) return hr;
    ItemOutput output(*held, callback);
    const ItemDecoded decoded = decode(output);
    if (decoded.status != S_OK) return decoded.status;
    // Explicit, since the destructor would release the stream only after the result is set.
    held.reset();
    return callback.SetOperationResult(decoded.result);
}

} // namespace oxa::unp::sevenzip
