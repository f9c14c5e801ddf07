// The ACE reader over archives from the test writer (each checked against unace in
// unace_check_test.cpp): the items and their bytes, stubs, skipped and enciphered items,
// damaged headers and data, and inputs damaged a thousand ways.
#include "ace/ace_reader.h"
#include "ace_writer.h"
#include "archive_cases.h"
#include "core/memory_hooks.h"
#include "oxa/test/scratch_folder.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace oxa::acetest {
namespace {

namespace unp = oxa::unp;

// One Item call as a test sees it. The bytes are copied out of the buffer or the delivered file,
// so they stay valid after the result and its file are gone, and they are empty when the call
// delivered neither.
struct Got {
    int32_t code;
    std::string name;
    Bytes bytes;
    std::string diagnostic;
};

// The defaults describe a plain walk: items up to 1 GiB, delivered in memory. maxCalls bounds the
// loop, so a container that never reports its end still lets the test finish and fail on the
// count.
struct WalkOptions {
    std::uint64_t maxItemSize = 1u << 30;
    bool fileDelivery = false;
    bool stingy = false;
    int maxCalls = 1000;
};

// Cuts each UTF-16 unit to one char, which is enough for the ASCII names used here; a unit above
// 0xFF would lose its high bits.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

Bytes ReadWhole(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return ToBytes(s);
}

// Stands in as the item allocator when a test wants file delivery: with no memory granted, the
// reader has to write the item to the path from tempName.
int32_t Refuse(int32_t, void**, uint32_t) {
    return 1;
}

class AceReader : public ::testing::Test {
  protected:
    test::ScratchFolder tmp_{"ace-reader"};

    // Opens the image and walks it as the engine does: on after items and skipped ones.
    std::optional<std::vector<Got>> Walk(std::span<const std::byte> image, WalkOptions o = {}) {
        unp::MemoryCallbacks callbacks;
        if (o.fileDelivery) callbacks.itemAllocate = &Refuse;
        // Set on every walk, even with defaults, because the callbacks belong to no single
        // request: a Refuse left by an earlier walk would otherwise turn a memory walk into a file
        // walk.
        unp::SetMemoryCallbacks(callbacks);
        unp::OpenRequest request;
        auto input = unp::Input::FromMemory(image, 0);
        if (!input) return std::nullopt;
        request.input = o.stingy ? input->Stingy() : *input;
        request.sink.maxItemSize = o.maxItemSize;
        request.sink.tempName = [this](int32_t i) { return tmp_ / ("item" + std::to_string(i)); };
        auto container = unp::OpenAce(request);
        if (!container) return std::nullopt;
        std::vector<Got> items;
        // The index goes up by one for every call, whatever its code, so refused and damaged items
        // take an index just as delivered ones do.
        for (int32_t i = 0; i < o.maxCalls; ++i) {
            unp::ItemResult r = container->Item(i);
            Got g{r.code, Narrow(r.name), {}, r.diagnostic};
            if (r.buffer) {
                g.bytes.assign(r.buffer.data(), r.buffer.data() + r.buffer.size());
            } else if (!r.filePath.empty()) {
                g.bytes = ReadWhole(r.filePath);
                // Removed as soon as it is read, so that a file found in the folder after a walk
                // is one the reader left behind.
                std::remove(r.filePath.c_str());
            }
            // Checked after the delivery is taken, so the end itself is never listed. Running out
            // of maxCalls returns the same kind of list, without a sign that the end was not
            // reached.
            if (r.code == OXA_UNP_END) break;
            items.push_back(std::move(g));
        }
        return items;
    }
};

TEST_F(AceReader, EveryCheckedArchiveGivesTheWritersBytes) {
    for (const ArchiveCase& c : Cases()) {
        const Bytes archive = BuildArchive(c.entries, c.options);
        // The same archive is walked twice, once into memory and once through files, and both ways
        // must give equal names and bytes.
        for (bool fileDelivery : {false, true}) {
            const auto items = Walk(archive, {.fileDelivery = fileDelivery});
            ASSERT_TRUE(items) << c.name;
            // Fatal on purpose: the loop below indexes the entries by item number, so the counts
            // must agree first.
            ASSERT_EQ(items->size(), c.entries.size()) << c.name;
            for (std::size_t i = 0; i < items->size(); ++i) {
                const Got& g = (*items)[i];
                EXPECT_EQ(g.code, OXA_UNP_ITEM) << c.name << ": " << g.name << " " << g.diagnostic;
                EXPECT_EQ(g.name, c.entries[i].name) << c.name;
                EXPECT_TRUE(g.bytes == c.entries[i].data) << c.name << ": " << g.name;
            }
        }
    }
}

TEST_F(AceReader, StingyInputGivesTheSameItems) {
    // A copy, since a reference into the list would dangle if Cases() returns it by value.
    const ArchiveCase c = Cases().front();
    const Bytes archive = BuildArchive(c.entries, c.options);
    const auto items = Walk(archive, {.stingy = true});
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), c.entries.size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        EXPECT_TRUE((*items)[i].bytes == c.entries[i].data) << i;
    }
}

// Directories and empty files carry no data; the first item is the first file with data.
TEST_F(AceReader, EntriesWithoutDataArePassedOver) {
    std::vector<Entry> e = {Lz("dir", {}), Lz("empty.txt", {}), Lz("a.txt", MixedData(900, 1))};
    e[0].attributes = 0x10;
    const auto items = Walk(BuildArchive(e));
    ASSERT_TRUE(items);
    // Item numbers count what is delivered, not the archive's entries: the third entry here is
    // item 0.
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].name, "a.txt");
    EXPECT_TRUE((*items)[0].bytes == e[2].data);
}

TEST_F(AceReader, SkippedAndEncipheredItemsLetTheWalkGoOn) {
    std::vector<Entry> e = {Lz("secret.txt", MixedData(500, 1)), Lz("big.txt", MixedData(5000, 2)),
                            Lz("wide.txt", MixedData(700, 3)), Lz("odd.txt", MixedData(600, 4)),
                            Lz("last.txt", MixedData(800, 5))};
    e[0].encrypted = true;
    // The dictionary size is a power of two: 21 bits ask for 2 MiB, while 20 bits would be exactly
    // 1 MiB.
    e[2].dictionaryBits = 21; // above the 1 MiB dictionary
    e[3].method = 7;
    e[3].packed = Bytes(10, std::byte{0});
    // Of the five sizes only the 5000 bytes of big.txt exceed this limit, so the other refusals
    // must come from their own causes.
    const auto items = Walk(BuildArchive(e), {.maxItemSize = 1000});
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[0].code, OXA_UNP_ENCIPHERED);
    EXPECT_EQ((*items)[1].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ((*items)[2].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_EQ((*items)[3].code, OXA_UNP_UNSUPPORTED);
    EXPECT_EQ((*items)[4].code, OXA_UNP_ITEM);
    EXPECT_TRUE((*items)[4].bytes == e[4].data);
    // Walk fills the bytes from a buffer or a file, so empty bytes show that a refused item was
    // delivered in neither form.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE((*items)[static_cast<std::size_t>(i)].bytes.empty());
}

TEST_F(AceReader, DamagedDataIsReportedNotDelivered) {
    std::vector<Entry> e = {Lz("bad-crc.txt", MixedData(3000, 1)), Lz("ok.txt", MixedData(300, 2))};
    // Only the stored checksum is wrong. The packed data is intact, so the mismatch can show only
    // once the item has been decoded, and the next item must still be found.
    e[0].crc = 0x12345678;
    const auto items = Walk(BuildArchive(e));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].code, OXA_UNP_CRC_ERROR);
    EXPECT_TRUE((*items)[0].bytes.empty());
    EXPECT_EQ((*items)[1].code, OXA_UNP_ITEM);

    // Data cut short (as when it continues in another volume): a data error, not a file of
    // the declared size padded with garbage.
    std::vector<Entry> cut = {Lz("cut.txt", MixedData(300000, 3))};
    Bytes archive = BuildArchive(cut);
    // The cut takes the tail of the packed data, as the file's header comes before it and still
    // declares all 300,000 bytes.
    archive.resize(archive.size() - 1000);
    const auto truncated = Walk(archive);
    ASSERT_TRUE(truncated);
    ASSERT_EQ(truncated->size(), 1u);
    EXPECT_EQ((*truncated)[0].code, OXA_UNP_DATA_ERROR);
}

// Headers shorter than their fields, and names longer than their header, end the walk
// instead of being read past their end.
TEST_F(AceReader, HeadersShorterThanTheirFieldsEndTheWalk) {
    const Entry first = Lz("first.txt", MixedData(400, 1));
    const Bytes good = BuildArchive(std::vector<Entry>{first});
    struct Case {
        const char* name;
        Bytes fields;
    };
    Bytes longName = Bytes(31 - 3, std::byte{0});
    // Offsets 33 and 34 count from the start of the block. Four bytes of checksum and size and
    // three of type and flags come before the fields, which makes them indexes 26 and 27, the last
    // two of the 28 field bytes.
    longName[33 - 7] = std::byte{0xFF}; // name length 65,535 in a header of 31 bytes
    longName[34 - 7] = std::byte{0xFF};
    const Case cases[] = {{"no additional size", {}},
                          {"file fields cut", Bytes(10, std::byte{0})},
                          {"name past the header", longName}};
    for (const Case& c : cases) {
        Bytes archive = good;
        const Bytes block = BlockHeader(1, 0x0001, c.fields); // announces an additional size
        archive.insert(archive.end(), block.begin(), block.end());
        // A whole archive follows the broken block. If the reader skipped the block or searched on
        // past it, after.txt could turn up as a second item, so a count of one shows that the walk
        // ended there.
        const Bytes after = BuildArchive(std::vector<Entry>{Lz("after.txt", MixedData(300, 2))});
        archive.insert(archive.end(), after.begin(), after.end());
        const auto items = Walk(archive);
        ASSERT_TRUE(items) << c.name;
        ASSERT_EQ(items->size(), 1u) << c.name;
        EXPECT_TRUE((*items)[0].bytes == first.data) << c.name;
    }
}

// Mended: a block of another type after a file with data no longer ends the walk.
TEST_F(AceReader, BlocksOfOtherTypesArePassedOver) {
    const std::vector<Entry> one = {Lz("one.txt", MixedData(500, 1))};
    const std::vector<Entry> two = {Lz("two.txt", MixedData(500, 2))};
    Bytes archive = BuildArchive(one);
    const Bytes payload = ToBytes("recovery data");
    Bytes fields;
    // The additional size, four bytes with the lowest first: the 13 bytes of payload give 0D 00 00
    // 00. The reader needs it to step over the payload to the next block.
    for (int i = 0; i < 4; ++i)
        fields.push_back(static_cast<std::byte>(payload.size() >> (8 * i)));
    Bytes block = BlockHeader(2, 0x0001, fields);
    block.insert(block.end(), payload.begin(), payload.end());
    archive.insert(archive.end(), block.begin(), block.end());
    const Bytes rest = BuildArchive(two);
    // The second archive's file block, without its main header.
    const std::size_t mainSize = 4 + 27;
    archive.insert(archive.end(), rest.begin() + static_cast<long>(mainSize), rest.end());
    const auto items = Walk(archive);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[1].name, "two.txt");
    EXPECT_TRUE((*items)[1].bytes == two[0].data);
}

TEST_F(AceReader, NoMainHeaderNoArchive) {
    Bytes stub = MixedData(200000, 1);
    // Seven bytes precede the signature, as in a real main header, so the signature sits in the
    // right place but the header around it is not valid.
    const Bytes decoy = ToBytes("1234567**ACE**");
    // The decoy covers bytes 65,530 to 65,543: its start lies before the 64 KiB mark and its
    // signature, at 65,537, after it.
    std::copy(decoy.begin(), decoy.end(), stub.begin() + 65530); // across a search window
    EXPECT_FALSE(Walk(stub));
    // Here the signature is at offset 0, with no room before it for the start of a header.
    EXPECT_FALSE(Walk(ToBytes("**ACE**")));
}

// A first-item call starts again: a solid archive gives the same bytes on the second pass.
TEST_F(AceReader, TheWalkStartsAgainAtItemZero) {
    ArchiveCase solid;
    for (const ArchiveCase& c : Cases()) {
        if (c.options.solid) solid = c;
    }
    // Without a solid case the loops below would run zero times and the test would pass having
    // checked nothing.
    ASSERT_FALSE(solid.entries.empty());
    const Bytes archive = BuildArchive(solid.entries, solid.options);
    unp::MemoryCallbacks callbacks;
    unp::SetMemoryCallbacks(callbacks);
    unp::OpenRequest request;
    request.input = *unp::Input::FromMemory(archive, 0);
    request.sink.maxItemSize = 1u << 30;
    request.sink.tempName = [this](int32_t i) { return tmp_ / ("item" + std::to_string(i)); };
    auto container = unp::OpenAce(request);
    ASSERT_TRUE(container);
    // The second pass asks for item 0 straight after the last item. Solid items build on the data
    // decoded before them, so a dictionary left over from the first pass would give wrong bytes.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < solid.entries.size(); ++i) {
            unp::ItemResult r = container->Item(static_cast<int32_t>(i));
            ASSERT_EQ(r.code, OXA_UNP_ITEM) << pass << " " << i << " " << r.diagnostic;
            EXPECT_TRUE(Bytes(r.buffer.data(), r.buffer.data() + r.buffer.size()) ==
                        solid.entries[i].data)
                << pass << " " << i;
        }
    }
}

// The budget is polled while decoding: a stop or a byte limit ends the item as skipped,
// with the reason, and the walk ends after it.
TEST_F(AceReader, BudgetRefusalsStopTheDecodeAndTheWalk) {
    const std::vector<Entry> e = {Lz("big.txt", MixedData(300000, 1)),
                                  Lz("next.txt", MixedData(300, 2))};
    const Bytes archive = BuildArchive(e);
    unp::MemoryCallbacks callbacks;
    unp::SetMemoryCallbacks(callbacks);
    std::atomic<bool> stop = false;
    // Variant 0 runs into the byte limit, 100,000 against an item of 300,000; variant 1 has no
    // such limit and is ended by the stop flag.
    for (int variant = 0; variant < 2; ++variant) {
        unp::OpenRequest request;
        request.input = *unp::Input::FromMemory(archive, 0);
        request.sink.maxItemSize = 1u << 30;
        request.sink.tempName = [this](int32_t i) { return tmp_ / ("item" + std::to_string(i)); };
        if (variant == 0) request.limits.maxBytes = 100000;
        request.limits.stop = &stop;
        auto container = unp::OpenAce(request);
        ASSERT_TRUE(container);
        // Raised only after opening, so that the archive opens normally and the stop is met by the
        // item.
        stop = variant == 1;
        const unp::ItemResult first = container->Item(0);
        EXPECT_EQ(first.code, OXA_UNP_NOT_DELIVERED) << variant;
        EXPECT_FALSE(first.diagnostic.empty()) << variant;
        EXPECT_FALSE(first.buffer) << variant;
        EXPECT_EQ(container->Item(1).code, OXA_UNP_END) << variant;
    }
}

// Damage every fixture many ways: nothing may crash, hang or leave a file behind.
TEST_F(AceReader, MutatedArchivesNeverCrash) {
    std::vector<Entry> e = {Lz("a.txt", MixedData(20000, 1)), Lz("b.bin", MixedData(3000, 2)),
                            Lz("c.txt", MixedData(20000, 3))};
    e[1].method = 0;
    ArchiveOptions solid;
    solid.solid = true;
    const Bytes fixtures[] = {BuildArchive(e), BuildArchive(e, solid)};
    std::uint32_t seed = 1;
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated. The shift
    // drops the lowest bits, which repeat after very few steps in a generator of this kind and
    // would spoil the small remainders taken below.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const Bytes& fixture : fixtures) {
        for (int round = 0; round < 1000; ++round) {
            Bytes m = fixture;
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < edits; ++k) {
                const std::size_t at = next() % m.size();
                switch (next() % 3) {
                case 0:
                    m[at] = static_cast<std::byte>(next());
                    break;
                case 1:
                    // Keeps at least one byte, even for at = 0, so the remainder by m.size() in a
                    // later edit never divides by zero.
                    m.resize(at + 1);
                    break;
                default:
                    m[at] ^= std::byte{0x80};
                    break;
                }
            }
            (void)Walk(m, {.maxItemSize = 1u << 20, .fileDelivery = round % 2 == 1});
        }
    }
    // Delivered files were removed by the walk; nothing else may be left.
    std::size_t left = 0;
    // These are the names tempName gives to items 0 to 2, one for each entry of the fixtures.
    for (const char* probe : {"item0", "item1", "item2"}) {
        left += std::ifstream(tmp_ / probe).good() ? 1 : 0;
    }
    EXPECT_EQ(left, 0u);
}

} // namespace
} // namespace oxa::acetest
