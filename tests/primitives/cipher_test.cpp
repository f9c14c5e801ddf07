// CryptBuffer: every form of every operation and width against a reference written from
// the operation table, on random data, in place, on partly overlapping ranges, and on the
// carry, borrow, rotation and key cases that tell a right form from a nearly right one.
#include "cipher.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using oxa::hal::CipherFn;
using oxa::hal::CipherOp;
using oxa::hal::CipherTable;
using oxa::hal::CryptBufferWith;
using oxa::hal::kCipherGeneric;
using oxa::hal::kCipherMmx;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Mode(uint32_t op, uint32_t width) {
    return op << 16 | width;
}

// result element, with N = 8w: XOR x^K, ADD x+K, SUB x-K, ROL/ROR by c mod N, NEG -x,
// NOT ~x, INC x+1, DEC x-1, all mod 2^N; K the first w key bytes, c the first key byte.
uint64_t Reference(uint32_t op, uint32_t w, uint64_t x, const uint8_t* key) {
    const unsigned bits = 8 * w;
    const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    uint64_t k = 0;
    for (uint32_t i = 0; i < w; ++i)
        k |= uint64_t{key[i]} << (8 * i);
    const unsigned c = key[0] % bits;
    switch (op) {
    case 1:
        return x ^ k;
    case 2:
        return (x + k) & mask;
    case 3:
        return (x - k) & mask;
    case 4:
        return c == 0 ? x : ((x << c) | (x >> (bits - c))) & mask;
    case 5:
        return c == 0 ? x : ((x >> c) | (x << (bits - c))) & mask;
    case 6:
        return (0 - x) & mask;
    case 7:
        return ~x & mask;
    case 8:
        return (x + 1) & mask;
    case 9:
        return (x - 1) & mask;
    }
    return x;
}

uint64_t Load(const uint8_t* p, uint32_t w) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < w; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

void Store(uint8_t* p, uint32_t w, uint64_t v) {
    for (uint32_t i = 0; i < w; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Element by element, forward, each read after the previous write: the defined result for
// every range relation, overlapping ones included.
void ReferenceCrypt(uint32_t op, uint32_t w, const uint8_t* src, uint8_t* dst, uint32_t count,
                    const uint8_t* key) {
    for (uint32_t i = 0; i < count / w; ++i)
        Store(dst + i * w, w, Reference(op, w, Load(src + i * w, w), key));
}

struct Form {
    std::string name;
    uint32_t op;
    uint32_t width;
    CipherFn fn;
};

void PrintTo(const Form& form, std::ostream* os) {
    *os << form.name;
}

std::vector<Form> AllForms() {
    std::vector<Form> forms;
    for (std::size_t wi = 0; wi < oxa::hal::kCipherWidthCount; ++wi) {
        for (uint32_t op = 1; op <= 9; ++op) {
            const uint32_t w = oxa::hal::kCipherWidths[wi];
            const std::string cell = "op" + std::to_string(op) + "_w" + std::to_string(w);
            forms.push_back({"generic_" + cell, op, w, kCipherGeneric[wi][op - 1]});
            if (kCipherMmx[wi][op - 1] != nullptr)
                forms.push_back({"mmx_" + cell, op, w, kCipherMmx[wi][op - 1]});
        }
    }
    return forms;
}

// The table the frame would build on an MMX machine: MMX where it exists, else generic.
CipherTable Preferred() {
    CipherTable table = kCipherGeneric;
    for (std::size_t wi = 0; wi < table.size(); ++wi)
        for (std::size_t op = 0; op < table[wi].size(); ++op)
            if (kCipherMmx[wi][op] != nullptr) table[wi][op] = kCipherMmx[wi][op];
    return table;
}

TEST(CipherTables, GenericIsCompleteAndMmxCoversItsFifteenCells) {
    int mmx = 0;
    for (std::size_t wi = 0; wi < 4; ++wi) {
        for (uint32_t op = 1; op <= 9; ++op) {
            EXPECT_NE(kCipherGeneric[wi][op - 1], nullptr);
            const bool expected = wi < 3 && (op <= 3 || op >= 8);
            EXPECT_EQ(kCipherMmx[wi][op - 1] != nullptr, expected) << wi << "/" << op;
            mmx += kCipherMmx[wi][op - 1] != nullptr;
        }
    }
    EXPECT_EQ(mmx, 15);
}

class EveryForm : public ::testing::TestWithParam<Form> {};

// Random data, random keys, counts around the 4- and 8-byte block edges and odd offsets;
// bytes past the last whole element and past `count` must keep their previous contents.
TEST_P(EveryForm, MatchesTheReferenceOnRandomData) {
    const Form& form = GetParam();
    std::mt19937 random(form.op * 31 + form.width);
    for (uint32_t count : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 64u, 1000u, 1003u}) {
        for (uint32_t offset : {0u, 1u, 3u}) {
            Bytes src(count + offset + 16), dst(count + offset + 16);
            uint8_t key[8];
            for (auto& b : src)
                b = static_cast<uint8_t>(random());
            for (auto& b : dst)
                b = static_cast<uint8_t>(random());
            for (auto& b : key)
                b = static_cast<uint8_t>(random());
            Bytes expected = dst;
            ReferenceCrypt(form.op, form.width, src.data() + offset, expected.data() + offset,
                           count, key);
            form.fn(src.data() + offset, dst.data() + offset, key, count);
            ASSERT_EQ(dst, expected) << "count " << count << " offset " << offset;

            Bytes inPlace = src;
            Bytes expectedInPlace = src;
            ReferenceCrypt(form.op, form.width, src.data() + offset,
                           expectedInPlace.data() + offset, count, key);
            form.fn(inPlace.data() + offset, inPlace.data() + offset, key, count);
            ASSERT_EQ(inPlace, expectedInPlace) << "in place, count " << count;
        }
    }
}

// A destination a few bytes past the source (or before it) sees its own earlier results.
TEST_P(EveryForm, PartlyOverlappingRangesRunOneForwardElementLoop) {
    const Form& form = GetParam();
    std::mt19937 random(form.op * 7 + form.width);
    for (int shift : {-9, -5, -1, 1, 2, 3, 5, 8, 13}) {
        Bytes buffer(200), expected;
        uint8_t key[8];
        for (auto& b : buffer)
            b = static_cast<uint8_t>(random());
        for (auto& b : key)
            b = static_cast<uint8_t>(random());
        expected = buffer;
        const std::size_t src = 40;
        const std::size_t dst = static_cast<std::size_t>(static_cast<int>(src) + shift);
        ReferenceCrypt(form.op, form.width, expected.data() + src, expected.data() + dst, 101, key);
        form.fn(buffer.data() + src, buffer.data() + dst, key, 101);
        ASSERT_EQ(buffer, expected) << "shift " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(Cipher, EveryForm, ::testing::ValuesIn(AllForms()),
                         [](const auto& info) { return info.param.name; });

struct EdgeCase {
    const char* what;
    uint32_t mode;
    Bytes input;
    Bytes key;
    Bytes expected;
};

// Little-endian element bytes.
Bytes Le(uint64_t value, uint32_t width) {
    Bytes b(width);
    Store(b.data(), width, value);
    return b;
}

std::vector<EdgeCase> EdgeCases() {
    const Bytes one4 = Le(1, 4), one8 = Le(1, 8);
    return {
        {"w4 SUB borrows into the high half", Mode(3, 4), Le(0x00010000, 4), one4,
         Le(0x0000FFFF, 4)},
        {"w4 ADD carries into the high half", Mode(2, 4), Le(0x0000FFFF, 4), one4,
         Le(0x00010000, 4)},
        {"w8 XOR uses all eight key bytes",
         Mode(1, 8),
         Le(0, 8),
         {1, 2, 3, 4, 5, 6, 7, 8},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"w8 ADD wraps to 0", Mode(2, 8), Le(~0ull, 8), one8, Le(0, 8)},
        {"w8 SUB wraps to all ones", Mode(3, 8), Le(0, 8), one8, Le(~0ull, 8)},
        {"w8 INC carries across the halves", Mode(8, 8), Le(0xFFFFFFFF, 8), {}, Le(0x100000000, 8)},
        {"w8 DEC borrows across the halves", Mode(9, 8), Le(0x100000000, 8), {}, Le(0xFFFFFFFF, 8)},
        {"w8 NEG of 2^63 is 2^63", Mode(6, 8), Le(1ull << 63, 8), {}, Le(1ull << 63, 8)},
        {"w1 ROL 9 is ROL 1", Mode(4, 1), {0x81}, {9}, {0x03}},
        {"w2 ROR 17 is ROR 1", Mode(5, 2), Le(0x0001, 2), {17}, Le(0x8000, 2)},
        {"w4 ROL 33 is ROL 1", Mode(4, 4), Le(0x80000001, 4), {33}, Le(0x00000003, 4)},
        {"w8 ROL 65 is ROL 1", Mode(4, 8), Le(0x8000000000000001, 8), {65}, Le(3, 8)},
        {"w8 ROR 64 is no rotation",
         Mode(5, 8),
         Le(0x0123456789ABCDEF, 8),
         {64},
         Le(0x0123456789ABCDEF, 8)},
        {"w1 NEG", Mode(6, 1), {0x01, 0x00, 0x80}, {}, {0xFF, 0x00, 0x80}},
        {"w2 NOT on four elements",
         Mode(7, 2),
         {0, 1, 2, 3, 4, 5, 6, 7},
         {},
         {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}},
        {"w2 XOR on four elements",
         Mode(1, 2),
         {0, 0, 0, 0, 0, 0, 0, 0},
         {0x12, 0x34},
         {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}},
        {"w4 INC leaves the last three of eleven bytes",
         Mode(8, 4),
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 9, 9, 9},
         {},
         {0, 0, 0, 0, 1, 0, 0, 0, 0xEE, 0xEE, 0xEE}},
        {"w2 with one byte writes nothing", Mode(8, 2), {0x10}, {}, {0xEE}},
        {"w8 with seven bytes writes nothing", Mode(7, 8), Bytes(7, 0x10), {}, Bytes(7, 0xEE)},
    };
}

TEST(CryptBuffer, EdgeCasesInEveryTableLayout) {
    for (const CipherTable& table : {kCipherGeneric, Preferred()}) {
        for (const EdgeCase& c : EdgeCases()) {
            Bytes key = c.key;
            key.resize(8, 0);
            Bytes dst(c.input.size(), 0xEE);
            CryptBufferWith(table, c.input.data(), dst.data(),
                            static_cast<uint32_t>(c.input.size()), key.data(), c.mode);
            EXPECT_EQ(dst, c.expected) << c.what;
        }
    }
}

// Modes come from the bases: a bad one must do nothing rather than call a wild entry.
TEST(CryptBuffer, InvalidModesDoNothing) {
    const Bytes src(64, 0x5A);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t mode : {Mode(0, 1), Mode(10, 1), Mode(0xFFFF, 4), Mode(1, 0), Mode(1, 3),
                          Mode(1, 5), Mode(1, 16), Mode(2, 0xFFFF), 0xFFFFFFFFu, 0u}) {
        Bytes dst(64, 0xEE);
        CryptBufferWith(kCipherGeneric, src.data(), dst.data(), 64, key, mode);
        EXPECT_EQ(dst, Bytes(64, 0xEE)) << std::hex << mode;
    }
}

TEST(CryptBuffer, EmptyEntriesAndMissingBuffersDoNothing) {
    const Bytes src(16, 0x5A);
    Bytes dst(16, 0xEE);
    const uint8_t key[8] = {3};
    CryptBufferWith(kCipherMmx, src.data(), dst.data(), 16, key, Mode(4, 1)); // no MMX ROL
    CryptBufferWith(kCipherMmx, src.data(), dst.data(), 16, key, Mode(1, 8)); // no MMX w8
    CryptBufferWith(kCipherGeneric, src.data(), dst.data(), 16, nullptr, Mode(2, 4));
    CryptBufferWith(kCipherGeneric, nullptr, dst.data(), 16, key, Mode(7, 1));
    CryptBufferWith(kCipherGeneric, src.data(), nullptr, 16, key, Mode(7, 1));
    EXPECT_EQ(dst, Bytes(16, 0xEE));
    // Operations that take no key do not need one.
    CryptBufferWith(kCipherGeneric, src.data(), dst.data(), 16, nullptr, Mode(7, 1));
    EXPECT_EQ(dst, Bytes(16, 0xA5));
}

} // namespace
