// LZMA-alone items are decoded here with liblzma rather than by the library's handler. The
// handler decodes stream after stream (a header, its stream, the next header, ...) and
// allocates the dictionary each header states before decoding that stream; only the first
// header can be cut in the view it reads (lzma_header.h), since where a later one starts is
// known only once the stream before it has been decoded. Here every stream's dictionary is cut
// to what its own decoded bytes can use, as the first one's is, when its header is reached.
//
// The walk follows the handler's: a header of 13 bytes must parse as the handler parses one
// (properties below 225, a size below 2^56 or unknown, a dictionary of 2^n or 3 * 2^n bytes
// or unknown) to start a stream; after a stream that ends, a header that does not parse, or
// fewer than 13 bytes but some, is data after the end; no bytes at all is the clean end. The
// result given to the callback is the handler's: unexpected end, unsupported, data after the
// end, data error or ok, in that order of precedence.
#pragma once

#include "core/input.h"
#include "sevenzip/abi.h"

#include <cstdint>
#include <optional>
#include <span>

namespace oxa::unp::sevenzip {

// What the handler checks in a header, and the cut: the stream's dictionary as liblzma is told
// it (a power of two no smaller than what `maxItemSize` decoded bytes of this stream can reach
// back over, never larger than the stated one).
struct LzmaAloneHeader {
    uint8_t properties = 0;
    uint32_t dictionary = 0; // as stated
    uint64_t size = 0;       // UINT64_MAX: unknown, the stream ends with a marker

    static constexpr uint64_t kBytes = 13;
    static constexpr uint64_t kUnknownSize = UINT64_MAX;

    // Nothing when the bytes are not a header the handler would take.
    static std::optional<LzmaAloneHeader> Parse(std::span<const std::byte> bytes);
    [[nodiscard]] uint32_t CutDictionary(uint64_t maxItemSize) const;
};

// Decodes item 0 of an LZMA-alone input as the handler's extraction would, through the same
// callback: GetStream, PrepareOperation, Write on the stream handed out, SetCompleted with the
// decoded bytes so far, SetOperationResult. An error the callback or its stream answers (a
// stop, a refused write) ends the decoding with that error and no result, as the handler's.
// A stream liblzma cannot decode (lc + lp above 4, legal but written by no common tool) is
// unsupported, also when it comes first: the library would decode it, but would then allocate
// whatever the headers after it state (4 GiB for a 192-byte input).
HRESULT ExtractLzmaAlone(const Input& input, uint64_t maxItemSize,
                         IArchiveExtractCallback& callback);

} // namespace oxa::unp::sevenzip
