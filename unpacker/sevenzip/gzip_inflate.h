// The one item of a gzip stream inflated with ISA-L (about twice as fast as the library's own
// decoder), handed to an extraction callback exactly as the library's gzip handler hands it, so
// that what reaches the item's sink, the budget and the operation result stay as they were:
//
// - every member, one after the other, is one item;
// - after a member, bytes that do not make a whole member header (the magic, deflate, no
//   reserved flag, every field present) are not the item's: trailing zeros, garbage or a cut
//   header leave the item whole;
// - the first failure ends the item: a check value or length unlike its trailer's is a CRC
//   error, a stream that ends inside a member (data or trailer) an unexpected end, an invalid
//   block, symbol or distance a data error. What decoded before it was written.
//
// Differences, on purpose: the bytes of a cut stream are the stream's own, up to its last whole
// symbol (the handler makes up a few past the cut); and the handler takes a later member whose
// name is 4,096 bytes or longer, or whose comment is 64 KiB or longer, for trailing bytes and
// calls the item whole without decoding that member; here the member is decoded like any other.
#pragma once

#include "core/input.h"
#include "sevenzip/abi.h"

#include <cstdint>
#include <span>

namespace oxa::unp::sevenzip {

// Extracts item 0 of the gzip stream `input` when `indices` asks for it (as
// IInArchive::Extract in extraction mode): the stream comes from the callback, progress is
// reported in decoded bytes after each piece (a refusal there aborts, as does a failing
// write), then the operation result.
HRESULT ExtractGzip(const Input& input, std::span<const uint32_t> indices,
                    IArchiveExtractCallback& callback);

} // namespace oxa::unp::sevenzip
