/*
 * Turns text into an MS-OVBA container for decoder tests. CompressOvba cuts the text into
 * 4,096-byte parts and runs each through CompressedChunk, falling back on StoredChunk where the
 * result would be larger than a stored chunk. Matches are searched within one part only, so chunks
 * share no state and a test can join them by hand.
 */
#include "ovba_encoder.h"

#include <algorithm>

namespace oxa::oletest {
namespace {

constexpr std::size_t kChunk = 4096;

void PutLe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::byte>(v & 0xFF));
    out.push_back(static_cast<std::byte>(v >> 8));
}

// The copy token's offset and length fields at `done` bytes into the chunk.
struct Split {
    unsigned lengthBits;
    std::size_t maxLength;
};
// The split moves as the chunk fills: the offset gets the fewest bits, at least 4, that reach back
// `done` bytes, and the length gets the rest. At 16 bytes that is 4 and 12 bits (lengths up to
// 4,098), at 17 it is 5 and 11 (up to 2,050).
Split SplitAt(std::size_t done) {
    unsigned offsetBits = 4;
    while ((std::size_t{1} << offsetBits) < done)
        ++offsetBits;
    const unsigned lengthBits = 16 - offsetBits;
    return {lengthBits, (std::size_t{1} << lengthBits) - 1 + 3};
}

Bytes CompressedBody(std::string_view part) {
    Bytes body;
    std::size_t pos = 0;
    while (pos < part.size()) {
        const std::size_t flagAt = body.size();
        body.push_back(std::byte{0});
        std::uint8_t flags = 0;
        for (unsigned bit = 0; bit < 8 && pos < part.size(); ++bit) {
            const Split split = SplitAt(pos);
            std::size_t bestLength = 0, bestOffset = 0;
            const std::size_t limit = std::min(split.maxLength, part.size() - pos);
            for (std::size_t from = 0; from < pos && bestLength < limit; ++from) {
                std::size_t n = 0;
                // The match may run past `pos` into bytes it produces itself: 4,096 times 'a'
                // becomes one literal and one token of offset 1 and length 4,095.
                while (n < limit && part[from + n] == part[pos + n])
                    ++n;
                if (n > bestLength || (n == bestLength && n > 0)) {
                    bestLength = n;
                    bestOffset = pos - from;
                }
            }
            if (bestLength >= 3) {
                flags |= static_cast<std::uint8_t>(1u << bit);
                PutLe16(body, static_cast<std::uint16_t>(((bestOffset - 1) << split.lengthBits) |
                                                         (bestLength - 3)));
                pos += bestLength;
            } else {
                body.push_back(static_cast<std::byte>(part[pos++]));
            }
        }
        body[flagAt] = static_cast<std::byte>(flags);
    }
    return body;
}

} // namespace

Bytes CompressedChunk(std::string_view part) {
    const Bytes body = CompressedBody(part);
    Bytes chunk(2 + body.size());
    // The low 12 bits hold the body size less one: that run's 4-byte body gives 0xB003. A body
    // above 4,096 bytes does not fit them, and CompressOvba replaces such a chunk.
    const auto header = static_cast<std::uint16_t>(0xB000 | ((body.size() - 1) & 0xFFF));
    chunk[0] = static_cast<std::byte>(header & 0xFF);
    chunk[1] = static_cast<std::byte>(header >> 8);
    std::copy(body.begin(), body.end(), chunk.begin() + 2);
    return chunk;
}

Bytes StoredChunk(std::string_view part) {
    Bytes chunk;
    PutLe16(chunk, 0x3FFF);
    for (char c : part)
        chunk.push_back(static_cast<std::byte>(c));
    chunk.resize(2 + kChunk, std::byte{0});
    return chunk;
}

// Empty text gives the signature byte alone, which DecompressOvba reports as an error.
Bytes CompressOvba(std::string_view text) {
    Bytes out{std::byte{1}};
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
        const std::string_view part = text.substr(at, kChunk);
        Bytes chunk = CompressedChunk(part);
        // As the format's own encoder: a stored chunk when compressing does not shrink it (a
        // short last part is then padded with zeros).
        if (chunk.size() > 2 + kChunk) chunk = StoredChunk(part);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

} // namespace oxa::oletest
