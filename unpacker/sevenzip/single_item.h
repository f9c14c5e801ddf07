// The extraction of a single-stream archive's one item by our own decoder (gzip with ISA-L,
// LZMA-alone with liblzma), through the library's extract callback exactly as its handlers
// use it, so that the item's sink, the budget and the results are the same whoever decodes.
#pragma once

#include "sevenzip/abi.h"

#include <cstdint>
#include <functional>
#include <span>

namespace oxa::unp::sevenzip {

// Decoded bytes on their way to the item's stream: each piece is written whole, then the count
// of decoded bytes goes to the progress callback, where the budget and the stop flag answer.
class ItemOutput {
  public:
    ItemOutput(ISequentialOutStream& out, IProgress& progress) : out_(out), progress_(progress) {}

    // Writes every byte of `bytes` (a stream that takes none, or claims more than it was
    // given, fails), then reports progress, also for an empty piece.
    HRESULT Deliver(std::span<const std::byte> bytes);

    // Bytes decoded a second time and not handed out again: work all the same.
    void CountRedecoded(uint64_t bytes) { decoded_ += bytes; }

    [[nodiscard]] uint64_t decoded() const { return decoded_; }

  private:
    ISequentialOutStream& out_;
    IProgress& progress_;
    uint64_t decoded_ = 0;
};

// How a decode ended: an error of the callback or the stream (no operation result then), or
// the item's operation result.
struct ItemDecoded {
    HRESULT status = S_OK;
    int32_t result = kOpOk;
};

// Item 0, as a handler's IInArchive::Extract gives it in extraction mode: the stream is asked
// for (none: the item is not wanted and nothing more happens), the operation prepared, `decode`
// run on an output to that stream, the stream released, then the operation result set.
HRESULT ExtractSingleItem(IArchiveExtractCallback& callback, uint64_t packedSize,
                          const std::function<ItemDecoded(ItemOutput&)>& decode);

} // namespace oxa::unp::sevenzip
