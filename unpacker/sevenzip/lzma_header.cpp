/*
 * Swaps the dictionary size in an LZMA-alone header for a smaller one, leaving the input itself
 * untouched and giving back pieces that stand in for it.
 */
#include "sevenzip/lzma_header.h"

#include "sevenzip/lzma_alone.h"

#include <string>

namespace oxa::unp::sevenzip {

std::optional<std::vector<StreamPiece>> LzmaWithDictionaryCut(const Input& input,
                                                              uint64_t maxItemSize) {
    InputWindow window(input);
    const auto head = window.Peek(LzmaAloneHeader::kBytes);
    if (!head) return std::nullopt;
    // A header the library would not take is left for it to refuse.
    const auto header = LzmaAloneHeader::Parse(head->span());
    if (!header) return std::nullopt;
    const uint32_t cut = header->CutDictionary(maxItemSize);
    if (cut >= header->dictionary) return std::nullopt;
    std::string shown(head->text());
    // The dictionary is the little-endian 32-bit field after the properties byte: a cut of
    // 0x00010000 becomes 00 00 01 00 in bytes 1 to 4.
    for (uint64_t i = 0; i < 4; ++i)
        shown[1 + i] = static_cast<char>((cut >> (8 * i)) & 0xFF);
    std::vector<StreamPiece> pieces;
    pieces.push_back({0, 0, std::move(shown)});
    // A bare header gets no empty second piece.
    if (input.size() > LzmaAloneHeader::kBytes)
        pieces.push_back({LzmaAloneHeader::kBytes, input.size() - LzmaAloneHeader::kBytes, {}});
    return pieces;
}

} // namespace oxa::unp::sevenzip
