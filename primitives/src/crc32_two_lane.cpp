// Two-lane CRC.
//
// A call starts both lanes A and B from the caller's state, feeds the bytes at even offsets to
// A and those at odd offsets to B, one MSB-first CRC step each, and stores A xor B. A call of
// length 0 leaves the state alone (A xor B would otherwise clear it). Chained calls restart
// both lanes from the combined value, so the value depends on how the data is split.
//
// The sliced form advances each lane by 16 bytes per round (slicing-by-16): table k maps a byte
// to its contribution after k further zero bytes, so 16 independent look-ups replace 16
// dependent steps, and only the first four depend on the register. The two lanes are
// independent until the end, so their look-ups overlap too. A round consumes 32 input bytes.
// Bytes are indexed straight from memory: extracting them from wide loads costs more ALU work
// than the extra loads (measured: 3.7 against 5 GB/s). The 16 tables take 16 KiB.
#include "crc32_two_lane.h"

namespace oxa::hal {
namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr int kSlices = 16;

using Table = std::array<std::uint32_t, 256>;
using SlicedTables = std::array<Table, kSlices>;

constexpr Table MakeTable() {
    Table table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t reg = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
        }
        table[i] = reg;
    }
    return table;
}

constexpr Table kTable = MakeTable();
static_assert(kTable[1] == 0x04C11DB7 && kTable[2] == 0x09823B6E && kTable[255] == 0xB1F740B4);

constexpr std::uint32_t Step(std::uint32_t reg, std::uint8_t byte) {
    return kTable[(reg >> 24) ^ byte] ^ (reg << 8);
}

constexpr SlicedTables MakeSlicedTables() {
    SlicedTables tables{};
    tables[0] = kTable;
    for (int k = 1; k < kSlices; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            tables[k][i] = Step(tables[k - 1][i], 0);
        }
    }
    return tables;
}

constexpr SlicedTables kSliced = MakeSlicedTables();

// Advances one lane over its kSlices bytes, which lie at p[0], p[2], p[4] ...: the register's
// four bytes meet the lane's first four bytes; lane byte j then needs kSlices - 1 - j further
// zero steps, which table kSlices - 1 - j supplies.
inline std::uint32_t Round(std::uint32_t reg, const std::uint8_t* p) {
    const auto& t = kSliced;
    std::uint32_t out =
        t[kSlices - 1][p[0] ^ (reg >> 24)] ^ t[kSlices - 2][p[2] ^ ((reg >> 16) & 0xFF)] ^
        t[kSlices - 3][p[4] ^ ((reg >> 8) & 0xFF)] ^ t[kSlices - 4][p[6] ^ (reg & 0xFF)];
    for (int j = 4; j < kSlices; ++j) {
        out ^= t[kSlices - 1 - j][p[2 * j]];
    }
    return out;
}

// Feeds bytes [from, length) to the lanes by parity of their offset.
void TailSteps(std::uint32_t& a, std::uint32_t& b, const std::uint8_t* bytes, std::uint32_t from,
               std::uint32_t length) {
    for (std::uint32_t i = from; i < length; ++i) {
        if (i % 2 == 0) {
            a = Step(a, bytes[i]);
        } else {
            b = Step(b, bytes[i]);
        }
    }
}

} // namespace

const std::array<std::uint32_t, 256> kCrc32Table = kTable;

void CRC32UpdateBytewise(std::uint32_t* state, const void* data, std::uint32_t length) {
    if (length == 0) return;
    std::uint32_t a = *state;
    std::uint32_t b = *state;
    TailSteps(a, b, static_cast<const std::uint8_t*>(data), 0, length);
    *state = a ^ b;
}

void CRC32ContinueLanes(std::uint32_t& a, std::uint32_t& b, const void* data, std::uint32_t from,
                        std::uint32_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    constexpr std::uint32_t kRound = 2 * kSlices;
    std::uint32_t i = from;
    for (; length - i >= kRound; i += kRound) {
        a = Round(a, bytes + i);
        b = Round(b, bytes + i + 1);
    }
    TailSteps(a, b, bytes, i, length);
}

void CRC32UpdateSliced(std::uint32_t* state, const void* data, std::uint32_t length) {
    if (length == 0) return;
    std::uint32_t a = *state;
    std::uint32_t b = *state;
    CRC32ContinueLanes(a, b, data, 0, length);
    *state = a ^ b;
}

} // namespace oxa::hal
