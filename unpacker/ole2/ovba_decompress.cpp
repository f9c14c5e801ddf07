// Chunk by chunk: each chunk header is checked, then its data is decoded into the chunk's own
// 4,096-byte slot of the output. Within a compressed chunk, `written` is the number of bytes
// already in the slot; a copy token's offset takes the smallest number of bits (at least 4)
// that can reach back over them and its length takes the rest of the 16, so the split moves
// as the slot fills. A copy may reach back into the previous slot but never before the start
// of the output; it copies byte by byte, so an offset shorter than the length repeats.
//
// A token that cannot be taken (a copy cut by the chunk's end, too long for the slot or
// reaching before the output; a literal with the slot full) abandons the rest of its flag
// byte and the byte at the current position is read as the next flag byte. Every flag byte
// consumes at least one byte, so a chunk always ends.
#include "ole2/ovba_decompress.h"

#include "oxa/bytes/byte_view.h"

#include <algorithm>

namespace oxa::unp::ole2 {
namespace {

constexpr std::size_t kChunkOutput = 4096;
constexpr std::uint16_t kSizeMask = 0x0FFF;
constexpr std::uint16_t kSignatureMask = 0x7000;
constexpr std::uint16_t kSignatureBits = 0x3000; // 0b011 in bits 12-14
constexpr std::uint16_t kCompressedFlag = 0x8000;
// Bits 12 and 13 are what every reader of this format tests; bit 14 is left unchecked so that
// a compressed chunk some writer marked there is still decoded.
constexpr std::uint16_t kSignatureTested = 0x3000;

// How many of a copy token's 16 bits give the length, with `written` bytes in the slot.
unsigned LengthBits(std::size_t written) {
    if (written == 0) return 13; // no earlier byte in the slot: offsets 1..8 reach the previous one
    unsigned offsetBits = 4;
    while ((std::size_t{1} << offsetBits) < written)
        ++offsetBits;
    return 16 - offsetBits;
}

// Decodes one compressed chunk's data into out[slot, slot + 4096); answers the slot's end.
std::size_t DecodeChunk(bytes::ByteView data, std::string& out, std::size_t slot) {
    std::size_t pos = 0;
    std::size_t written = 0;
    while (pos < data.size()) {
        const std::uint8_t flags = *data.U8(pos++);
        for (unsigned bit = 0; bit < 8 && pos < data.size(); ++bit) {
            if ((flags & (1u << bit)) == 0) {
                if (written >= kChunkOutput) break;
                out[slot + written++] = static_cast<char>(*data.U8(pos++));
                continue;
            }
            const auto token = data.U16le(pos);
            if (!token) break;
            const unsigned lengthBits = LengthBits(written);
            const std::size_t length = (*token & ((1u << lengthBits) - 1)) + 3;
            const std::size_t offset = (static_cast<std::size_t>(*token) >> lengthBits) + 1;
            const std::size_t at = slot + written;
            if (length > kChunkOutput - written || offset > at) break;
            for (std::size_t i = 0; i < length; ++i)
                out[at + i] = out[at - offset + i];
            written += length;
            pos += 2;
        }
    }
    return slot + written;
}

} // namespace

std::expected<OvbaText, std::string> DecompressOvba(std::span<const std::byte> container,
                                                    std::size_t outputCap, Budget* budget) {
    const bytes::ByteView view(container);
    if (view.size() < 3) return std::unexpected("compressed container shorter than 3 bytes");
    OvbaText result;
    auto stop = [&](OvbaEnd end, std::string why) {
        result.end = end;
        result.why = std::move(why);
    };
    std::string& out = result.text;
    std::size_t pos = 1; // past the signature byte
    for (std::uint64_t chunk = 0; view.Fits(pos, 2); ++chunk) {
        const std::uint16_t header = *view.U16le(pos);
        const std::size_t at = pos;
        const bool compressed = (header & kCompressedFlag) != 0;
        const bool chunkHeader = compressed ? (header & kSignatureTested) == kSignatureTested
                                            : (header & kSignatureMask) == kSignatureBits;
        if (!chunkHeader) {
            if (chunk == 0) return std::unexpected("no chunk header after the signature byte");
            stop(OvbaEnd::Damaged, "chunk " + std::to_string(chunk) + " at " + std::to_string(at) +
                                       ": header " + std::to_string(header) +
                                       " is no chunk header");
            break;
        }
        const std::size_t slot = chunk * kChunkOutput;
        if (slot >= outputCap) {
            stop(OvbaEnd::OverCap,
                 "decoded text reaches the cap of " + std::to_string(outputCap) + " bytes");
            break;
        }
        if (budget && !budget->Produce(kChunkOutput)) {
            stop(OvbaEnd::Refused, budget->why());
            break;
        }
        const std::size_t declared = (header & kSizeMask) + std::size_t{1};
        pos += 2;
        const bytes::ByteView data = view.Clamp(pos, declared);
        pos += data.size();
        // Zeros, not leftovers, stand in the part of a slot a damaged chunk leaves unfilled.
        out.resize(slot + kChunkOutput, '\0');
        std::size_t end = 0;
        if (compressed) {
            end = DecodeChunk(data, out, slot);
        } else {
            // A stored chunk always holds a full slot.
            std::copy_n(reinterpret_cast<const char*>(data.data()), data.size(), &out[slot]);
            end = slot + data.size();
            if (declared != kChunkOutput) {
                out.resize(end);
                ++result.chunks;
                stop(OvbaEnd::Damaged, "stored chunk " + std::to_string(chunk) + " at " +
                                           std::to_string(at) + " holds " +
                                           std::to_string(declared) + " bytes, not 4096");
                break;
            }
        }
        out.resize(end);
        ++result.chunks;
        if (data.size() < declared) {
            stop(OvbaEnd::Damaged, "chunk " + std::to_string(chunk) + " at " + std::to_string(at) +
                                       " is cut by the end of the data");
            break;
        }
    }
    if (out.size() > outputCap) {
        out.resize(outputCap);
        stop(OvbaEnd::OverCap,
             "decoded text reaches the cap of " + std::to_string(outputCap) + " bytes");
    }
    return result;
}

} // namespace oxa::unp::ole2
