#include "sevenzip/lzma_header.h"

#include "oxa/bytes/cursor.h"

#include <algorithm>
#include <bit>
#include <string>

namespace oxa::unp::sevenzip {
namespace {

// Properties byte, dictionary size, decoded size (all ones: unknown).
constexpr uint64_t kHeaderBytes = 13;
constexpr uint64_t kDictionaryAt = 1;
constexpr uint64_t kUnknownSize = UINT64_MAX;
// The decoder never uses less.
constexpr uint64_t kSmallestDictionary = 4096;

// The library takes a stated dictionary of 2^n or 3 * 2^n bytes, or all ones; any other value
// marks the bytes as no LZMA stream. Only those it takes are cut, so that a cut never makes a
// stream it would refuse open.
bool LibraryTakes(uint32_t dictionary) {
    if (dictionary == UINT32_MAX || std::has_single_bit(dictionary)) return true;
    return dictionary % 3 == 0 && std::has_single_bit(dictionary / 3);
}

} // namespace

std::optional<std::vector<StreamPiece>> LzmaWithDictionaryCut(const Input& input,
                                                              uint64_t maxItemSize) {
    InputWindow window(input);
    const auto head = window.Peek(kHeaderBytes);
    if (!head) return std::nullopt;
    bytes::Cursor c(*head);
    c.U8("properties");
    const uint32_t stated = c.U32le("dictionary size");
    const uint64_t size = c.U64le("decoded size");
    if (!c.ok() || !LibraryTakes(stated)) return std::nullopt;
    const uint64_t decoded = size == kUnknownSize ? maxItemSize : std::min(size, maxItemSize);
    // A power of two, which the library takes; past 2^32 it could not be stated, nor cut.
    const uint64_t needed =
        std::bit_ceil(std::clamp(decoded, kSmallestDictionary, uint64_t{1} << 32));
    if (needed >= stated) return std::nullopt;
    std::string header(head->text());
    for (uint64_t i = 0; i < 4; ++i)
        header[kDictionaryAt + i] = static_cast<char>((needed >> (8 * i)) & 0xFF);
    std::vector<StreamPiece> pieces;
    pieces.push_back({0, 0, std::move(header)});
    if (input.size() > kHeaderBytes)
        pieces.push_back({kHeaderBytes, input.size() - kHeaderBytes, {}});
    return pieces;
}

} // namespace oxa::unp::sevenzip
