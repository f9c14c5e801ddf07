/*
 * Supplies raw deflate streams and the data inside them for decoder tests. One half wraps zlib,
 * compressing a buffer in a single call and decompressing it chunk by chunk, so its results can
 * serve as a reference. The other half builds streams by hand: codes, matches, headers and stored
 * blocks all go down to one bit-appending method, which keeps a partly filled byte between calls.
 * Calls therefore have to come in stream order, with the finished bytes taken last.
 */
#include "deflate_streams.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <zlib.h>

namespace oxa::wisetest {

Bytes ToBytes(std::string_view text) {
    Bytes out(text.size());
    std::transform(text.begin(), text.end(), out.begin(), [](char c) { return std::byte(c); });
    return out;
}

Bytes ZlibDeflate(std::span<const std::byte> data, int level, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // A single Z_FINISH call must fit the whole stream, so the buffer starts at zlib's upper bound
    // and is cut to total_out afterwards.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

std::optional<ZlibDecoded> ZlibInflate(std::span<const std::byte> stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    ZlibDecoded out;
    std::vector<std::byte> chunk(1 << 16);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.bytes.insert(out.bytes.end(), chunk.begin(),
                         chunk.begin() + static_cast<long>(chunk.size() - z.avail_out));
        // With input used up the error stands, so a truncated stream leaves the loop and yields
        // nullopt.
        if (rc == Z_BUF_ERROR && z.avail_in > 0) rc = Z_OK; // output was full
    }
    // Bytes after the end of the stream are not counted, so a trailer may follow it.
    out.consumed = z.total_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

Bytes SampleData(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    static constexpr std::string_view kWords[] = {
        "%MAINDIR%\\", "setup", ".exe", " the ", "Wise", "\r\n", "install", "\0\0\0\0", "MZ"};
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        switch (rng() % 4) {
        case 0: // words
            for (int i = 0; i < 20; ++i) {
                const auto w = kWords[rng() % std::size(kWords)];
                for (char c : w)
                    out.push_back(std::byte(c));
            }
            break;
        case 1: // noise
            for (int i = 0; i < 200; ++i)
                out.push_back(std::byte(rng() & 0xFF));
            break;
        case 2: // a run
            out.insert(out.end(), rng() % 400, std::byte(rng() & 0xFF));
            break;
        default: // a repeat from far back
            // Up to 1000 bytes nothing is added and the loop draws again. Above that, from + 300
            // stays at least 200 bytes short of the end.
            if (out.size() > 1000) {
                const std::size_t from = rng() % (out.size() - 500);
                // Copied out first, because inserting a vector's own range into itself is not
                // allowed.
                const Bytes copy(out.begin() + static_cast<long>(from),
                                 out.begin() + static_cast<long>(from + 300));
                out.insert(out.end(), copy.begin(), copy.end());
            }
        }
    }
    // The last part may overshoot, so the surplus is cut off.
    out.resize(size);
    return out;
}

// Between calls pending_ holds count_ bits, fewer than 8, filled from bit 0 up. Bits(1, 1).Bits(1,
// 2) leaves pending_ at 3 and count_ at 3. A count of 0 writes nothing, which matches without
// extra bits rely on; the shift limits count to 32.
BitWriter& BitWriter::Bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        pending_ |= ((value >> i) & 1u) << count_;
        if (++count_ == 8) {
            bytes_.push_back(std::byte(pending_));
            pending_ = 0;
            count_ = 0;
        }
    }
    return *this;
}

BitWriter& BitWriter::Code(std::uint32_t code, unsigned length) {
    // Code(2, 2) sends 1, then 0, the reverse of Bits(2, 2).
    for (unsigned i = length; i-- > 0;)
        Bits((code >> i) & 1u, 1);
    return *this;
}

BitWriter& BitWriter::AlignToByte() {
    // On a byte boundary nothing is written; otherwise a whole zero byte would slip in.
    if (count_ != 0) Bits(0, 8 - count_);
    return *this;
}

// Each range counts up from its own first code: 'a' (97) becomes 0x91 in 8 bits, 256 becomes seven
// zero bits.
BitWriter& BitWriter::FixedLiteral(unsigned symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
}

BitWriter& BitWriter::FixedMatch(unsigned length, unsigned distance) {
    static constexpr unsigned kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr unsigned kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr unsigned kDistBase[] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr unsigned kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Searches down for the largest base not above the length. Length 20 stops at index 12 (base
    // 19), giving symbol 269 and the value 1 in 2 extra bits.
    unsigned l = 28;
    while (kLengthBase[l] > length)
        --l;
    if (length == 258)
        l = 28;
    else if (l == 28)
        l = 27;
    FixedLiteral(257 + l).Bits(length - kLengthBase[l], kLengthExtra[l]);
    // Same search for the distance: 100 gives symbol 13 (base 97) and the value 3 in 5 extra bits.
    // A distance of 0 would run past the table's start.
    unsigned d = 29;
    while (kDistBase[d] > distance)
        --d;
    return FixedDistance(d).Bits(distance - kDistBase[d], kDistExtra[d]);
}

// The length field has 16 bits, so data may hold at most 65535 bytes. Empty data from a byte
// boundary still gives five bytes: header, length and complement.
BitWriter& BitWriter::Stored(bool final, std::span<const std::byte> data) {
    Header(final, 0).AlignToByte();
    const auto n = static_cast<std::uint16_t>(data.size());
    Bits(n, 16).Bits(static_cast<std::uint16_t>(~n), 16);
    for (std::byte b : data)
        Bits(std::to_integer<std::uint32_t>(b), 8);
    return *this;
}

// Pads the last byte with zero bits and moves the buffer out, so call it once the stream is
// complete.
Bytes BitWriter::Take() {
    AlignToByte();
    return std::move(bytes_);
}

} // namespace oxa::wisetest
