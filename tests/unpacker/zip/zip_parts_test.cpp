// The ZIP reader's parts on their own: central directory and gzip parsing, data location,
// traditional decryption and entry copy, over archives made at test time by Info-ZIP `zip`
// and checked byte for byte (SHA-256) against what `unzip` extracts; and hostile layouts
// built field by field.
#include "../support.h"
#include "zip/directory.h"
#include "zip/entry_copy.h"
#include "zip/names.h"
#include "zip/traditional_cipher.h"
#include "zip/zip_family.h"
#include "zip_builder.h"

#include <gtest/gtest.h>
#include <map>

namespace oxa::unptest {
namespace {

using namespace oxa::unp::zip;
using oxa::unp::Input;

struct Copied {
    std::vector<std::byte> bytes;
    CopyOutcome outcome;
};

Copied CopyOut(const Input& source, const ArchiveLayout& layout, const Entry& entry,
               std::optional<std::string_view> password) {
    Copied copied;
    auto data = EntryDataOffset(source, layout, entry);
    if (!data) {
        copied.outcome.failure = data.error();
        return copied;
    }
    const EntryPlan plan{
        entry.header.method,  entry.encrypted(),     EncryptionCheckByte(entry.header), *data,
        entry.compressedSize, entry.uncompressedSize};
    copied.outcome = CopyEntry(
        source, plan, password,
        [&](std::span<const std::byte> chunk) {
            copied.bytes.insert(copied.bytes.end(), chunk.begin(), chunk.end());
            return true;
        },
        [](std::uint64_t) { return true; });
    return copied;
}

// Every file entry's SHA-256 by stored name; a failure of any step fails the test.
std::map<std::string, std::string> HashEntries(const std::vector<std::byte>& image,
                                               std::optional<std::string_view> password,
                                               bool stingy = false) {
    Input source = *Input::FromMemory(image, 0);
    if (stingy) source = source.Stingy();
    std::map<std::string, std::string> hashes;
    auto layout = LocateCentralDirectory(source);
    EXPECT_TRUE(layout) << (layout ? "" : layout.error().message);
    if (!layout) return hashes;
    CentralDirectoryWalker walker(source, *layout);
    while (true) {
        auto next = walker.Next();
        EXPECT_TRUE(next) << (next ? "" : next.error().message);
        if (!next || !*next) break;
        const Entry& entry = **next;
        if (entry.rawName.ends_with('/')) continue;
        const Copied copied = CopyOut(source, *layout, entry, password);
        EXPECT_FALSE(copied.outcome.failure)
            << entry.rawName << ": " << copied.outcome.failure->message;
        EXPECT_TRUE(copied.outcome.complete) << entry.rawName;
        hashes[entry.rawName] = HashBytes(copied.bytes.data(), copied.bytes.size());
    }
    EXPECT_EQ(walker.nextIndex(), layout->entryCount);
    return hashes;
}

struct ToolFixture {
    const char* name;
    const char* make;     // shell in the scratch folder, src/ holds the tree; makes a.zip
    const char* peer;     // shell that extracts a.zip into peer/
    const char* password; // or null
    bool zip64;
};

const ToolFixture kToolFixtures[] = {
    {"deflated", "zip -qr a.zip src", "unzip -qq -d peer a.zip", nullptr, false},
    {"stored", "zip -qr0 a.zip src", "unzip -qq -d peer a.zip", nullptr, false},
    {"enciphered_deflated", "zip -qr -P 'pa ss' a.zip src", "unzip -qq -P 'pa ss' -d peer a.zip",
     "pa ss", false},
    {"enciphered_stored", "zip -qr0 -P pw a.zip src", "unzip -qq -P pw -d peer a.zip", "pw", false},
    {"zip64", "zip -qr -fz a.zip src", "unzip -qq -d peer a.zip", nullptr, true},
    // Read from a pipe: sizes in a data descriptor after the data, and ZIP64 records since the
    // size was not known in advance.
    {"streamed", "cat src/b.txt | zip -q a.zip -", "mkdir -p peer/src && unzip -p a.zip - > peer/-",
     nullptr, true},
    // A split archive that fits one part begins with the spanning marker.
    {"spanning_marker", "zip -qr -s 10m a.zip src", "unzip -qq -d peer a.zip", nullptr, false},
    // A stub in front whose length the archive's offsets do not count ...
    {"sfx_unadjusted", "zip -qr p.zip src && cat /usr/bin/true p.zip > a.zip",
     "unzip -qq -d peer a.zip; test -d peer", nullptr, false},
    // ... and one they do count.
    {"sfx_adjusted", "zip -qr p.zip src && cat /usr/bin/true p.zip > a.zip && zip -qA a.zip",
     "unzip -qq -d peer a.zip", nullptr, false},
    {"comment_60000", "zip -qr a.zip src && head -c 60000 /dev/zero | tr '\\0' c | zip -qz a.zip",
     "unzip -qq -d peer a.zip", nullptr, false},
    {"clam_zip", "cp /usr/share/clamav-testfiles/clam.zip a.zip", "unzip -qq -d peer a.zip",
     nullptr, false},
};

class ToolFixtures : public ::testing::TestWithParam<ToolFixture> {};

TEST_P(ToolFixtures, EntriesEqualUnzip) {
    const ToolFixture& f = GetParam();
    ScratchDir dir;
    const std::string make =
        "cd " + Quote(dir.path()) +
        " && mkdir -p src/dir src/emptydir && seq 1 20000 > src/b.txt && head -c 150000 "
        "/dev/urandom > src/a.bin && : > src/empty && echo inner > src/dir/c.txt && " +
        f.make + " && " + f.peer;
    ASSERT_EQ(Shell(make + " 2>&1").status, 0) << make;
    std::map<std::string, std::string> expected;
    for (const auto& [path, hash] : HashTree(dir / "peer"))
        expected[path] = hash;
    ASSERT_FALSE(expected.empty());

    const auto image = ReadAll(dir / "a.zip");
    const auto password = f.password ? std::optional<std::string_view>(f.password) : std::nullopt;
    EXPECT_EQ(HashEntries(image, password), expected);
    // One byte per read: every buffer edge of the directory walk and the copy.
    EXPECT_EQ(HashEntries(image, password, true), expected);
    const Input source = *Input::FromMemory(image, 0);
    EXPECT_EQ(LocateCentralDirectory(source)->zip64, f.zip64);
}

INSTANTIATE_TEST_SUITE_P(Zip, ToolFixtures, ::testing::ValuesIn(kToolFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipParts, UnadjustedStubIsCountedInBytesBefore) {
    std::vector<std::byte> stub(0x3000, std::byte{0x90});
    const auto built = BuildZip(
        {{.name = "x", .data = Bytes("abc"), .crc = Crc32(Bytes("abc")), .uncompressedSize = 3}},
        stub);
    const Input source = *Input::FromMemory(built.bytes, 0);
    auto layout = LocateCentralDirectory(source);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->bytesBefore, stub.size());
    EXPECT_EQ(layout->centralDirStart, built.centralStart);
}

TEST(ZipParts, GzipStreamIsOneDeflatedEntry) {
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) +
                    " && seq 1 30000 > named.txt && gzip -k named.txt && gzip -c -n named.txt > "
                    "anon.gz && gzip -dc named.txt.gz | sha256sum | cut -c1-64 > peer")
                  .status,
              0);
    const std::string peer = Shell("cat " + Quote(dir / "peer")).output.substr(0, 64);
    for (const auto& [file, name] : {std::pair{"named.txt.gz", "named.txt"}, {"anon.gz", ""}}) {
        const auto image = ReadAll(dir / file);
        const Input source = *Input::FromMemory(image, 0);
        EXPECT_EQ(LocateCentralDirectory(source).error().fault, Fault::NotZip);
        auto member = ParseGzipStream(source);
        ASSERT_TRUE(member) << member.error().message;
        EXPECT_EQ(member->entry.rawName, name);
        EXPECT_EQ(member->entry.uncompressedSize, 168894u);
        const EntryPlan plan{kMethodDeflated,
                             false,
                             0,
                             member->dataStart,
                             member->entry.compressedSize,
                             member->entry.uncompressedSize};
        std::vector<std::byte> out;
        const CopyOutcome outcome = CopyEntry(
            source, plan, std::nullopt,
            [&](std::span<const std::byte> c) {
                return out.insert(out.end(), c.begin(), c.end()), true;
            },
            [](std::uint64_t) { return true; });
        EXPECT_TRUE(outcome.complete);
        EXPECT_EQ(HashBytes(out.data(), out.size()), peer);
    }
}

TEST(ZipParts, GzipHeaderFieldsAreBounded) {
    // ids, deflate, FNAME set, mtime, xfl, os, then a name with no terminator.
    std::vector<std::byte> image = Bytes(std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03", 10));
    image.resize(image.size() + 70000, std::byte{'n'});
    const Input source = *Input::FromMemory(image, 0);
    EXPECT_EQ(ParseGzipStream(source).error().fault, Fault::Damaged);
    // A header with nothing after it has no trailer.
    const auto bare = Bytes(std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    const Input bareSource = *Input::FromMemory(bare, 0);
    EXPECT_EQ(ParseGzipStream(bareSource).error().fault, Fault::Damaged);
}

// Entries enciphered here are deciphered by unzip, and unzip's are deciphered by the reader
// (the tool fixtures above): both directions of the cipher agree with the peer. The check
// byte is the CRC's high byte, or the DOS time's when a data descriptor follows.
TEST(ZipParts, OwnCipherAgreesWithUnzipInBothCheckByteForms) {
    const auto plain = Bytes("secret payload, enciphered by the reader's own cipher\n");
    const std::uint32_t crc = Crc32(plain);
    std::vector<BuilderEntry> entries;
    for (const bool descriptor : {false, true}) {
        const std::uint16_t time = 0xA7C3;
        std::vector<std::byte> data(12 + plain.size(), std::byte{0x5A}); // random header bytes
        data[11] = static_cast<std::byte>(descriptor ? time >> 8 : crc >> 24); // check byte
        std::copy(plain.begin(), plain.end(), data.begin() + 12);
        TraditionalCipher("open sesame").Encrypt(data);
        entries.push_back({.name = descriptor ? "descriptor.txt" : "crc.txt",
                           .data = data,
                           .flags = static_cast<std::uint16_t>(descriptor ? 0x9 : 0x1),
                           .time = time,
                           .crc = crc,
                           .uncompressedSize = static_cast<std::uint32_t>(plain.size())});
    }
    const auto built = BuildZip(entries);
    ScratchDir dir;
    {
        std::FILE* f = std::fopen((dir / "own.zip").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(built.bytes.data(), 1, built.bytes.size(), f);
        std::fclose(f);
    }
    const std::string want = HashBytes(plain.data(), plain.size());
    for (const char* name : {"crc.txt", "descriptor.txt"}) {
        const auto peer = Shell("unzip -p -P 'open sesame' " + Quote(dir / "own.zip") + " " + name +
                                " | sha256sum | cut -c1-64");
        EXPECT_EQ(peer.output.substr(0, 64), want) << name;
    }
    auto ours = HashEntries(built.bytes, "open sesame");
    EXPECT_EQ(ours["crc.txt"], want);
    EXPECT_EQ(ours["descriptor.txt"], want);

    // The wrong password fails the check byte unless its 1-in-256 chance hits; this one misses.
    const Input source = *Input::FromMemory(built.bytes, 0);
    auto layout = LocateCentralDirectory(source);
    CentralDirectoryWalker walker(source, *layout);
    const Entry entry = **walker.Next();
    for (const auto& wrong :
         {std::optional<std::string_view>("open sesame!"), std::optional<std::string_view>()}) {
        const Copied copied = CopyOut(source, *layout, entry, wrong);
        ASSERT_TRUE(copied.outcome.failure);
        EXPECT_EQ(copied.outcome.failure->fault, Fault::Enciphered);
        EXPECT_EQ(copied.outcome.produced, 0u);
    }
}

TEST(ZipParts, CleanNameTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:/tmp/../x.exe", "x.exe"},
        {"a/b/c.txt", "a\\b\\c.txt"},
        {"../x", "..\\x"},
        {"a/../../b", "..\\b"}, // the second ".." has no separator in front any more
        {"/abs/name", "\\abs\\name"},
        {"dir/", "dir\\"},
        {"x:", ""},
        {"a\\..\\b", "b"},
    };
    for (const auto& [stored, cleaned] : cases)
        EXPECT_EQ(CleanName(stored), cleaned) << stored;
}

TEST(ZipParts, NamesDecodeByTheirFlag) {
    // "é" in UTF-8, and in code page 437 (0x82).
    EXPECT_EQ(DisplayName("caf\xc3\xa9", true), u"caf\u00e9");
    EXPECT_EQ(DisplayName("caf\x82\xc9", false), u"caf\u00e9\u2554");
    // Bytes that are not UTF-8 under the UTF-8 flag survive as escapes.
    EXPECT_EQ(DisplayName("a\xff", true), u"a\xdcff");
}

TEST(ZipParts, LocalHeaderLengthsLocateTheData) {
    // The local extra field is longer than the central one; the data follows the local one.
    BuilderEntry e{.name = "x",
                   .data = Bytes("payload"),
                   .crc = Crc32(Bytes("payload")),
                   .uncompressedSize = 7};
    e.localExtra.assign(9, std::byte{0});
    e.localExtra[0] = std::byte{0x99}; // an unknown block id, 5 bytes of data
    e.localExtra[2] = std::byte{5};
    EXPECT_EQ(HashEntries(BuildZip({e}).bytes, std::nullopt)["x"], HashBytes("payload", 7));
}

// The walk keeps its place in the directory: each record is parsed once (a walk that restarts
// from the first record for every entry takes minutes here, past the test's time limit).
TEST(ZipParts, ThirtyThousandEntriesWalkOnce) {
    std::vector<BuilderEntry> entries(30000);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].name = "entry/" + std::to_string(i);
    const auto built = BuildZip(entries);
    const Input source = *Input::FromMemory(built.bytes, 0);
    auto layout = LocateCentralDirectory(source);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->entryCount, 30000u);
    CentralDirectoryWalker walker(source, *layout);
    std::size_t count = 0;
    while (auto next = walker.Next()) {
        if (!*next) break;
        EXPECT_EQ((*next)->rawName, entries[count].name);
        ++count;
    }
    EXPECT_EQ(count, 30000u);
    EXPECT_EQ(walker.nextIndex(), 30000u);
}

struct HostileCase {
    const char* name;
    void (*damage)(BuiltZip&);
    Fault fault;
    bool atOpen; // the end record is refused, not an entry
};

void PatchEnd32(BuiltZip& z, std::size_t field, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        z.bytes[z.endRecord + field + i] = static_cast<std::byte>(v >> (8 * i));
}
void PatchEnd16(BuiltZip& z, std::size_t field, std::uint16_t v) {
    z.bytes[z.endRecord + field] = static_cast<std::byte>(v & 0xFF);
    z.bytes[z.endRecord + field + 1] = static_cast<std::byte>(v >> 8);
}

const HostileCase kHostile[] = {
    {"directory_offset_past_end", [](BuiltZip& z) { PatchEnd32(z, 16, 0x7FFFFFF0); },
     Fault::Damaged, true},
    {"directory_size_past_end", [](BuiltZip& z) { PatchEnd32(z, 12, 0x7FFFFFF0); }, Fault::Damaged,
     true},
    {"multi_disk", [](BuiltZip& z) { PatchEnd16(z, 4, 1); }, Fault::Unsupported, true},
    {"entry_counts_differ", [](BuiltZip& z) { PatchEnd16(z, 8, 1); }, Fault::Damaged, true},
    {"more_entries_than_records", [](BuiltZip& z) { PatchEnd16(z, 8, 9), PatchEnd16(z, 10, 9); },
     Fault::Damaged, false},
    {"name_length_past_record",
     [](BuiltZip& z) {
         z.bytes[z.centralStart + 28] = std::byte{0xFF};
         z.bytes[z.centralStart + 29] = std::byte{0xFF};
     },
     Fault::Damaged, false},
    {"central_signature_wrong", [](BuiltZip& z) { z.bytes[z.centralStart] = std::byte{'X'}; },
     Fault::Damaged, false},
};

TEST(ZipParts, HostileLayoutsEndWithAClearFault) {
    for (const HostileCase& c : kHostile) {
        BuiltZip z =
            BuildZip({{.name = "a", .data = Bytes("1")}, {.name = "b", .data = Bytes("2")}});
        c.damage(z);
        const Input source = *Input::FromMemory(z.bytes, 0);
        auto layout = LocateCentralDirectory(source);
        if (c.atOpen) {
            ASSERT_FALSE(layout) << c.name;
            EXPECT_EQ(layout.error().fault, c.fault) << c.name;
            continue;
        }
        ASSERT_TRUE(layout) << c.name;
        CentralDirectoryWalker walker(source, *layout);
        std::optional<Failure> failure;
        for (int i = 0; i < 20 && !failure; ++i) {
            auto next = walker.Next();
            if (!next)
                failure = next.error();
            else if (!*next)
                break;
        }
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->fault, c.fault) << c.name;
        EXPECT_NE(failure->message.find("entry"), std::string::npos) << failure->message;
    }
}

TEST(ZipParts, Zip64ExtraMustHoldEveryMarkedField) {
    BuilderEntry e{.name = "x", .data = Bytes("abc"), .uncompressedSize = 0xFFFFFFFF};
    // A ZIP64 block of 4 bytes cannot hold the 8-byte uncompressed size.
    e.centralExtra = Bytes(std::string("\x01\x00\x04\x00\0\0\0\0", 8));
    const auto z = BuildZip({e});
    const Input source = *Input::FromMemory(z.bytes, 0);
    CentralDirectoryWalker walker(source, *LocateCentralDirectory(source));
    auto next = walker.Next();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().fault, Fault::Damaged);
}

TEST(ZipParts, CutDataIsDeliveredAsFarAsItGoes) {
    std::vector<std::byte> plain;
    for (int i = 0; i < 200000; ++i)
        plain.push_back(static_cast<std::byte>((i * 7919) >> 5));
    const auto packed = Deflate(plain);
    for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        BuiltZip z = BuildZip({{.name = "x",
                                .data = method ? packed : plain,
                                .method = method,
                                .crc = Crc32(plain),
                                .uncompressedSize = static_cast<std::uint32_t>(plain.size())}});
        // The image ends halfway through the data; the directory stays readable through a
        // separate view of the original.
        const Input whole = *Input::FromMemory(z.bytes, 0);
        auto layout = LocateCentralDirectory(whole);
        CentralDirectoryWalker walker(whole, *layout);
        const Entry entry = **walker.Next();
        const std::size_t cut = 30 + 1 + (method ? packed.size() : plain.size()) / 2;
        const Input halfSource = *Input::FromMemory(std::span(z.bytes).first(cut), 0);
        const Copied copied = CopyOut(halfSource, *layout, entry, std::nullopt);
        EXPECT_FALSE(copied.outcome.failure) << method;
        EXPECT_FALSE(copied.outcome.complete) << method;
        EXPECT_GT(copied.outcome.produced, 0u) << method;
        EXPECT_LT(copied.outcome.produced, plain.size()) << method;
        EXPECT_TRUE(std::equal(copied.bytes.begin(), copied.bytes.end(), plain.begin())) << method;
    }
}

TEST(ZipParts, DamagedDeflateAndUnknownMethodsFail) {
    const auto plain = Bytes(std::string(5000, 'q'));
    auto packed = Deflate(plain);
    packed[0] = std::byte{0xFF}; // block type 3 is reserved
    BuiltZip z =
        BuildZip({{.name = "bad", .data = packed, .method = 8, .uncompressedSize = 5000},
                  {.name = "lzma", .data = plain, .method = 14, .uncompressedSize = 5000}});
    const Input source = *Input::FromMemory(z.bytes, 0);
    auto layout = LocateCentralDirectory(source);
    CentralDirectoryWalker walker(source, *layout);
    EXPECT_EQ(CopyOut(source, *layout, **walker.Next(), std::nullopt).outcome.failure->fault,
              Fault::DataError);
    EXPECT_EQ(CopyOut(source, *layout, **walker.Next(), std::nullopt).outcome.failure->fault,
              Fault::Unsupported);
}

TEST(ZipParts, CopyStopsWhenTheBudgetSaysSo) {
    std::vector<std::byte> plain(1 << 20, std::byte{'z'});
    BuiltZip z = BuildZip({{.name = "big",
                            .data = Deflate(plain),
                            .method = 8,
                            .uncompressedSize = static_cast<std::uint32_t>(plain.size())}});
    const Input source = *Input::FromMemory(z.bytes, 0);
    auto layout = LocateCentralDirectory(source);
    CentralDirectoryWalker walker(source, *layout);
    const Entry entry = **walker.Next();
    const EntryPlan plan{8,
                         false,
                         0,
                         *EntryDataOffset(source, *layout, entry),
                         entry.compressedSize,
                         entry.uncompressedSize};
    std::size_t calls = 0;
    const CopyOutcome outcome = CopyEntry(
        source, plan, std::nullopt, [](std::span<const std::byte>) { return true; },
        [&](std::uint64_t produced) { return ++calls, produced < 200000; });
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->fault, Fault::Stopped);
    EXPECT_LT(outcome.produced, plain.size());
}

} // namespace
} // namespace oxa::unptest

namespace oxa::unptest {
namespace {

// Many central records pointing at one local entry of highly compressed data (an
// overlapping-entries bomb): the container's byte budget ends it, every later entry answers
// "skipped" with the budget's reason, and nothing is produced past the limit.
TEST(ZipContainer, OverlappingEntriesBombEndsAtTheByteBudget) {
    const std::vector<std::byte> zeros(1 << 20, std::byte{0});
    const auto packed = Deflate(zeros);
    std::vector<BuilderEntry> entries(200);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i] = {.name = "bomb" + std::to_string(i),
                      .data = i == 0 ? packed : std::vector<std::byte>{},
                      .method = 8,
                      .crc = Crc32(zeros),
                      .uncompressedSize = 1 << 20};
    }
    BuiltZip z = BuildZip(entries);
    // Every central record: the compressed size of the shared data, local header offset 0.
    ByteWriter patch(z.bytes);
    std::size_t at = z.centralStart;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        patch.PatchLe32(at + 20, static_cast<std::uint32_t>(packed.size())); // compressed size
        patch.PatchLe32(at + 42, 0);                                         // local header offset
        at += 46 + entries[i].name.size();
    }
    unp::OpenRequest request;
    request.input = *Input::FromMemory(patch.bytes(), 0);
    request.sink.maxItemSize = 0x0FFFFFFF;
    request.sink.tempName = [](int32_t) { return std::string("/nonexistent/never"); };
    request.limits.maxBytes = 20u << 20;
    auto container = unp::OpenZip(request);
    ASSERT_TRUE(container);
    std::size_t delivered = 0, refused = 0;
    for (int32_t i = 0;; ++i) {
        const unp::ItemResult item = container->Item(i);
        if (item.code == OXA_UNP_END) break;
        if (item.code == OXA_UNP_ITEM) {
            ++delivered;
            EXPECT_EQ(item.buffer.size(), zeros.size());
        } else {
            EXPECT_EQ(item.code, OXA_UNP_NOT_DELIVERED);
            EXPECT_NE(item.diagnostic.find("bytes"), std::string::npos) << item.diagnostic;
            ++refused;
        }
        ASSERT_LT(i, 1000);
    }
    EXPECT_EQ(delivered, 20u);
    EXPECT_EQ(delivered + refused, entries.size());
}

} // namespace
} // namespace oxa::unptest
