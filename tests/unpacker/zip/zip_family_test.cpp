// The ZIP family through the library's exports (unpwalk): every fixture made by `zip` yields
// the items `unzip` extracts, byte for byte, from a file and from memory, delivered in item
// buffers and in temporary files; per-entry refusals do not hide the entries after them.
#include "../support.h"
#include "zip_builder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace oxa::unptest {
namespace {

struct Fixture {
    const char* name;
    const char* make; // shell in the scratch folder (src/ holds the tree); makes a.zip
    const char* peer; // shell that extracts a.zip into peer/
    const char* args; // extra unpwalk arguments
};

const Fixture kFixtures[] = {
    {"deflated", "zip -qr a.zip src", "unzip -qq -d peer a.zip", ""},
    {"stored", "zip -qr0 a.zip src", "unzip -qq -d peer a.zip", ""},
    {"enciphered", "zip -qr -P pw a.zip src", "unzip -qq -P pw -d peer a.zip", "--password pw"},
    {"zip64", "zip -qr -fz a.zip src", "unzip -qq -d peer a.zip", ""},
    {"spanning_marker", "zip -qr -s 10m a.zip src", "unzip -qq -d peer a.zip", ""},
    {"sfx_unadjusted", "zip -qr p.zip src && cat /usr/bin/true p.zip > a.zip",
     "unzip -qq -d peer a.zip; test -d peer", ""},
    {"sfx_adjusted", "zip -qr p.zip src && cat /usr/bin/true p.zip > a.zip && zip -qA a.zip",
     "unzip -qq -d peer a.zip", ""},
    {"gzip", "gzip -c src/b.txt > a.zip", "mkdir -p peer && gzip -dc a.zip > peer/b.txt", ""},
    {"clam_zip", "cp /usr/share/clamav-testfiles/clam.zip a.zip", "unzip -qq -d peer a.zip", ""},
};

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

// Item names come with "\" separators; the peer's paths with "/".
std::string Slashes(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

class ZipFamilyFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(ZipFamilyFixtures, ItemsEqualUnzipInEveryMode) {
    const Fixture& f = GetParam();
    ScratchDir dir;
    const std::string make = "cd " + Quote(dir.path()) +
                             " && mkdir -p src/dir src/emptydir && seq 1 20000 > src/b.txt && "
                             "head -c 150000 /dev/urandom > src/a.bin && : > src/empty && "
                             "echo inner > src/dir/c.txt && " +
                             f.make + " && " + f.peer;
    ASSERT_EQ(Shell(make + " 2>&1").status, 0) << make;
    std::map<std::string, std::string> peer;
    for (const auto& [path, hash] : HashTree(dir / "peer")) {
        if (hash != HashBytes("", 0)) peer[path] = hash; // empty entries are passed over
    }
    ASSERT_FALSE(peer.empty());
    const bool gzip = std::string(f.name) == "gzip";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string tmp = dir / "tmp";
        const WalkResult walk =
            Walk(std::string("ZIP ") + Quote(dir / "a.zip") + " " + mode.args + " " + f.args, tmp);
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, -1);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            EXPECT_EQ(line.code, 0) << line.name;
            got[gzip ? "b.txt" : Slashes(line.name)] = line.hash;
        }
        EXPECT_EQ(got, peer);
        EXPECT_EQ(CountFiles(tmp), 0u) << "temporary files left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Zip, ZipFamilyFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

int32_t RefuseItems(int32_t, void**, uint32_t) {
    return 1;
}

struct LibraryItem {
    int code = 0;
    std::string name;
    std::string hash;
};

// Walks a container through the library's exports the way the engine does: on after every
// answer but "no more items" and "damaged container". Temporary files are hashed and removed.
std::vector<LibraryItem> WalkLikeTheEngine(const std::string& archive, bool toFiles,
                                           const std::string& tmp) {
    static Unpacker unp;
    unp.memInit(nullptr, nullptr, nullptr, nullptr, toFiles ? &RefuseItems : nullptr, nullptr,
                nullptr);
    std::filesystem::create_directories(tmp);
    const std::u16string folder(tmp.begin(), tmp.end());
    unp.init(folder.c_str());
    const std::u16string wide(archive.begin(), archive.end());
    const OxaUnpHandle h = unp.open("ZIP")(1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF);
    std::vector<LibraryItem> items;
    if (h == 0) return items;
    std::vector<char16_t> name(OXA_UNP_NAME_CHARS), path(OXA_UNP_PATH_CHARS);
    void* buffer = nullptr;
    int32_t size = 0;
    int32_t code = unp.first("ZIP")(h, name.data(), path.data(), &buffer, &size, nullptr);
    for (int calls = 0; code != OXA_UNP_END && code != OXA_UNP_BAD_HANDLE && calls < 100; ++calls) {
        const std::u16string n(name.data());
        LibraryItem item{code, std::string(n.begin(), n.end()), ""};
        if (code == OXA_UNP_ITEM && size > 0) {
            item.hash = HashBytes(buffer, static_cast<std::size_t>(size));
        } else if (code == OXA_UNP_ITEM) {
            const std::u16string p(path.data());
            const std::string file(p.begin(), p.end());
            item.hash = HashFile(file);
            std::filesystem::remove(file);
        }
        items.push_back(item);
        code = unp.next("ZIP")(h, name.data(), path.data(), &buffer, &size, nullptr);
    }
    unp.close("ZIP")(h);
    return items;
}

// An unsupported method, a wrong password and damaged data each refuse their own entry; the
// entries after them are still delivered.
TEST(ZipFamily, RefusedEntriesDoNotHideTheRest) {
    const auto good = Bytes("after the refusals\n");
    std::vector<std::byte> enciphered(12 + good.size(), std::byte{0});
    auto damaged = Deflate(Bytes(std::string(4000, 'd')));
    damaged[0] = std::byte{0xFF}; // reserved block type
    const auto z = BuildZip({
        {.name = "lzma.bin", .data = good, .method = 14, .uncompressedSize = 19},
        {.name = "locked.bin",
         .data = enciphered,
         .flags = 1,
         .crc = 0xAB000000,
         .uncompressedSize = static_cast<std::uint32_t>(good.size())},
        {.name = "damaged.bin", .data = damaged, .method = 8, .uncompressedSize = 4000},
        {.name = "dir/good.txt",
         .data = good,
         .crc = Crc32(good),
         .uncompressedSize = static_cast<std::uint32_t>(good.size())},
    });
    ScratchDir dir;
    WriteFile(dir / "a.zip", z.bytes);
    for (const bool toFiles : {false, true}) {
        SCOPED_TRACE(toFiles);
        const auto items = WalkLikeTheEngine(dir / "a.zip", toFiles, dir / "tmp");
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].code, OXA_UNP_UNSUPPORTED);
        EXPECT_EQ(items[0].name, "lzma.bin");
        EXPECT_EQ(items[1].code, OXA_UNP_ENCIPHERED); // check byte 0x00 against 0xAB
        EXPECT_EQ(items[2].code, OXA_UNP_ENCIPHERED); // damaged data
        EXPECT_EQ(items[3].code, OXA_UNP_ITEM);
        EXPECT_EQ(items[3].name, "dir\\good.txt");
        EXPECT_EQ(items[3].hash, HashBytes(good.data(), good.size()));
        EXPECT_EQ(CountFiles(dir / "tmp"), 0u);
    }
}

// Data that ends before the declared size is delivered as far as it goes in both delivery
// modes; an entry declared with content that has no data at all is damaged, never skipped.
TEST(ZipFamily, ShortDataIsDeliveredAsProduced) {
    const auto payload = Bytes("only these bytes exist");
    auto z = BuildZip({{.name = "short.txt", .data = payload, .uncompressedSize = 1000},
                       {.name = "nothing.txt", .data = {}, .uncompressedSize = 1000}});
    ScratchDir dir;
    WriteFile(dir / "a.zip", z.bytes);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkResult walk = Walk("ZIP " + Quote(dir / "a.zip") + " " + mode.args, dir / "tmp");
        ASSERT_EQ(walk.lines.size(), 2u);
        EXPECT_EQ(walk.lines[0].code, 0);
        EXPECT_EQ(walk.lines[0].hash, HashBytes(payload.data(), payload.size()));
        EXPECT_EQ(walk.lines[1].code, OXA_UNP_DATA_ERROR);
        EXPECT_EQ(CountFiles(dir / "tmp"), 0u);
    }
}

TEST(ZipFamily, MaxItemSizeSkipsOnlyTheLargerEntry) {
    const auto ten = Bytes("0123456789");
    const auto eleven = Bytes("0123456789A");
    const auto z = BuildZip({{.name = "eleven", .data = eleven, .uncompressedSize = 11},
                             {.name = "ten", .data = ten, .uncompressedSize = 10}});
    ScratchDir dir;
    WriteFile(dir / "a.zip", z.bytes);
    const WalkResult walk = Walk("ZIP " + Quote(dir / "a.zip") + " --max-item 10", dir / "tmp");
    ASSERT_EQ(walk.lines.size(), 2u);
    EXPECT_EQ(walk.lines[0].code, OXA_UNP_TOO_LARGE); // reported, and the walk goes on
    EXPECT_EQ(walk.lines[1].code, 0);
    EXPECT_EQ(walk.lines[1].hash, HashBytes(ten.data(), ten.size()));
}

TEST(ZipFamily, StartOffsetAtOrPastTheEndIsRefused) {
    const auto z = BuildZip({{.name = "x", .data = Bytes("x"), .uncompressedSize = 1}});
    ScratchDir dir;
    WriteFile(dir / "a.zip", z.bytes);
    const std::string size = std::to_string(z.bytes.size());
    for (const char* source : {"", "--mem"}) {
        EXPECT_EQ(
            Walk("ZIP " + Quote(dir / "a.zip") + " " + source + " --start " + size, dir / "tmp")
                .opened,
            0);
        EXPECT_EQ(
            Walk("ZIP " + Quote(dir / "a.zip") + " " + source + " --start 50", dir / "tmp").opened,
            1);
    }
}

} // namespace
} // namespace oxa::unptest
