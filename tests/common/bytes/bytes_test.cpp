// The byte library: every read stays inside its view, failures are sticky and name the
// first failing field, endian loads agree with a store of the other order.
#include "oxa/bytes/byte_view.h"
#include "oxa/bytes/crc32.h"
#include "oxa/bytes/cursor.h"
#include "oxa/bytes/endian.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace oxa::bytes {
namespace {

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

TEST(Endian, LoadsAndStoresInBothOrders) {
    const auto b = Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    EXPECT_EQ(Le16(b.data()), 0x0201u);
    EXPECT_EQ(Be16(b.data()), 0x0102u);
    EXPECT_EQ(Le32(b.data()), 0x04030201u);
    EXPECT_EQ(Be32(b.data()), 0x01020304u);
    EXPECT_EQ(Le64(b.data()), 0x0807060504030201ull);
    EXPECT_EQ(Be64(b.data()), 0x0102030405060708ull);
    EXPECT_EQ(LoadBe<std::uint8_t>(b.data() + 7), 0x08u);

    std::array<std::byte, 8> out{};
    StoreLe<std::uint64_t>(out.data(), 0xF1E2D3C4B5A69788ull);
    EXPECT_EQ(Le64(out.data()), 0xF1E2D3C4B5A69788ull);
    EXPECT_EQ(Be64(out.data()), 0x8897A6B5C4D3E2F1ull);
    StoreBe<std::uint32_t>(out.data(), 0xDEADBEEFu);
    EXPECT_EQ(Be32(out.data()), 0xDEADBEEFu);
    EXPECT_EQ(static_cast<int>(out[0]), 0xDE);
}

TEST(ByteView, RegionChecksNeverWrap) {
    const auto b = Bytes({1, 2, 3, 4});
    const ByteView v(b);
    struct Case {
        std::uint64_t offset, length;
        bool fits;
    };
    const Case cases[] = {
        {0, 4, true},  {4, 0, true},           {3, 1, true},           {3, 2, false},
        {5, 0, false}, {1, UINT64_MAX, false}, {UINT64_MAX, 2, false}, {UINT64_MAX, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(v.Fits(c.offset, c.length), c.fits);
        EXPECT_EQ(v.Sub(c.offset, c.length).has_value(), c.fits);
    }
    EXPECT_EQ(v.Clamp(2, 100).size(), 2u);
    EXPECT_TRUE(v.Clamp(9, 1).empty());
    EXPECT_FALSE(v.U32le(1));
    EXPECT_EQ(v.U32le(0), 0x04030201u);
    EXPECT_EQ(v.U16be(2), 0x0304u);
    EXPECT_FALSE(v.U64be(0));
}

TEST(ByteView, FindAndMatchStayInside) {
    const ByteView v = ByteView::Of(std::string_view("xxPK\3\4yyPK"));
    EXPECT_EQ(v.Find("PK"), 2u);
    EXPECT_EQ(v.Find("PK", 3), 8u);
    EXPECT_FALSE(v.Find("PK\3", 3)); // "PK" at 8 is cut by the end
    EXPECT_FALSE(v.Find("PK", 99));
    EXPECT_TRUE(v.Matches(8, "PK"));
    EXPECT_FALSE(v.Matches(9, "PK"));
}

TEST(CanHold, RejectsCountsWhoseProductWouldOverflow) {
    EXPECT_TRUE(CanHold(100, 10, 10));
    EXPECT_FALSE(CanHold(100, 11, 10));
    EXPECT_FALSE(CanHold(UINT64_MAX, UINT64_MAX / 2 + 1, 2)); // the product wraps to 0
    EXPECT_TRUE(CanHold(0, 1'000'000, 0));
}

#pragma pack(push, 1)
struct Header {
    std::uint32_t magic;
    std::uint16_t count;
    std::uint8_t flags;
};
#pragma pack(pop)

TEST(Cursor, ReadsInOrderAndFailsStickyAtTheFirstShortField) {
    const auto b = Bytes({0x50, 0x4B, 0x03, 0x04, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x12, 0x34});
    Cursor c{ByteView(b)};
    const Header h = c.Struct<Header>("header");
    EXPECT_EQ(h.magic, 0x04034B50u);
    EXPECT_EQ(h.count, 10u);
    EXPECT_EQ(h.flags, 1u);
    EXPECT_EQ(c.position(), 7u);
    EXPECT_EQ(c.U16be("version"), 0x0000u);
    EXPECT_EQ(c.remaining(), 2u);
    EXPECT_EQ(c.U32le("crc"), 0u); // 2 bytes left: fails, position unchanged
    EXPECT_FALSE(c.ok());
    EXPECT_EQ(c.position(), 9u);
    EXPECT_EQ(c.U8("later"), 0u); // sticky although one byte would fit
    EXPECT_EQ(c.failure()->field, "crc");
    EXPECT_EQ(c.Message(), "crc at offset 9: past the end of the data");
}

TEST(Cursor, StringsAreBoundedByLengthAndView) {
    const ByteView v = ByteView::Of(std::string_view("name\0pad", 8));
    {
        Cursor c(v);
        EXPECT_EQ(c.FixedString(8, "name"), "name");
        EXPECT_EQ(c.position(), 8u);
        EXPECT_TRUE(c.ok());
    }
    {
        Cursor c(v);
        EXPECT_EQ(c.ZeroTerminated(100, "name"), "name");
        EXPECT_EQ(c.position(), 5u);
        EXPECT_EQ(c.ZeroTerminated(100, "next"), ""); // "pad" has no terminator in the view
        EXPECT_FALSE(c.ok());
        EXPECT_EQ(c.Message(), "next at offset 5: value 3: no terminating zero byte");
    }
    {
        Cursor c(v);
        EXPECT_EQ(c.ZeroTerminated(3, "name"), ""); // terminator beyond the bound
        EXPECT_FALSE(c.ok());
    }
    {
        Cursor c(v, 6);
        EXPECT_TRUE(c.FixedString(3, "x").empty());
        EXPECT_EQ(c.Message(), "x at offset 6: value 3: past the end of the data");
    }
}

TEST(Cursor, BothByteOrderFieldsMustAgree) {
    const auto good =
        Bytes({0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x08, 0x00, 0x00, 0x08});
    Cursor c{ByteView(good)};
    EXPECT_EQ(c.U32both("extent"), 0x1234u);
    EXPECT_EQ(c.U16both("size"), 8u);
    EXPECT_TRUE(c.ok());

    const auto bad = Bytes({0x34, 0x12, 0x00, 0x00, 0x00, 0x00, 0x12, 0x35});
    Cursor d{ByteView(bad)};
    EXPECT_EQ(d.U32both("extent"), 0u);
    EXPECT_EQ(d.Message(), "extent at offset 0: value 4660: the two byte orders disagree");
}

TEST(Cursor, ChecksSkipsAndSeeksRecordTheirField) {
    const std::vector<std::byte> b(16);
    Cursor c{ByteView(b)};
    c.Skip(10, "gap");
    EXPECT_TRUE(c.CanHold(3, 2, "table"));
    EXPECT_FALSE(c.CanHold(UINT64_MAX / 2 + 1, 2, "table")); // would wrap to 0 when multiplied
    EXPECT_EQ(c.Message(), "table at offset 10: value 9223372036854775808: more records than "
                           "the remaining bytes hold");

    Cursor d{ByteView(b)};
    EXPECT_TRUE(d.Check(true, "count", 1, "unused"));
    d.Seek(16, "end");
    EXPECT_TRUE(d.ok());
    d.Seek(17, "beyond");
    EXPECT_EQ(d.failure()->field, "beyond");
    d.Seek(0, "back"); // no way back after a failure
    EXPECT_EQ(d.position(), 16u);

    Cursor e{ByteView(b), 17};
    EXPECT_FALSE(e.ok());
    EXPECT_FALSE(Cursor(ByteView(b)).Expect("PK", "signature"));
}

TEST(Cursor, BytesAreAViewOfExactlyTheRequestedRange) {
    const auto b = Bytes({1, 2, 3, 4, 5});
    Cursor c{ByteView(b)};
    c.Skip(1);
    const ByteView middle = c.Bytes(3, "middle");
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle.data(), b.data() + 1);
    EXPECT_TRUE(c.Bytes(2).empty());
    EXPECT_EQ(c.position(), 4u);
}

TEST(Crc32, MatchesTheStandardCheckValueInOnePieceOrMany) {
    const ByteView v = ByteView::Of(std::string_view("123456789"));
    EXPECT_EQ(Crc32(v), 0xCBF43926u);
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        crc = Crc32Update(crc, v.span().subspan(i, 1));
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(Crc32(ByteView()), 0u);
}

// The CRC bit by bit, as the polynomial defines it.
std::uint32_t BitwiseCrc32(std::span<const std::byte> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::byte b : bytes) {
        crc ^= std::to_integer<std::uint32_t>(b);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    }
    return ~crc;
}

// Every length and start up to a few words (the eight-byte steps and their tails), and a long
// run fed in uneven pieces.
TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::vector<std::byte> data(4099);
    std::uint32_t state = 12345;
    for (std::byte& b : data) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::byte>(state >> 24);
    }
    const std::span<const std::byte> all(data);
    for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t length = 0; length < 40; ++length) {
            const auto piece = all.subspan(start, length);
            EXPECT_EQ(Crc32Update(0, piece), BitwiseCrc32(piece)) << start << " " << length;
        }
    }
    std::uint32_t crc = 0;
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 2 % 61 + 1)
        crc = Crc32Update(crc, all.subspan(at, std::min(step, data.size() - at)));
    EXPECT_EQ(crc, BitwiseCrc32(all));
}

} // namespace
} // namespace oxa::bytes
