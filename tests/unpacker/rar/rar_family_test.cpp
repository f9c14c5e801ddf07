// The RAR family through the library's exports (unpwalk) over libarchive's RAR samples (see
// fixtures/PROVENANCE): every non-empty file is delivered with the bytes bsdtar extracts, from
// a file and from memory, into item buffers and temporary files; enciphered, damaged,
// oversized and cut-short archives answer their codes and leave no file behind.
#include "../support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <utility>

namespace oxa::unptest {
namespace {

const std::string kFixtures = OXA_RAR_FIXTURES;

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

std::string Slashes(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

void WriteFile(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// What bsdtar extracts: regular files with content, by path.
std::map<std::string, std::string> PeerItems(const std::string& archive, const ScratchDir& dir) {
    const std::string peer = dir / "peer";
    std::filesystem::create_directories(peer);
    const auto run = Shell("bsdtar -xf " + Quote(archive) + " -C " + Quote(peer) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> items;
    for (const auto& [path, hash] : HashTree(peer)) {
        if (std::filesystem::is_symlink(peer + "/" + path)) continue;
        if (hash != HashBytes("", 0)) items[path] = hash; // empty files are passed over
    }
    return items;
}

struct Sample {
    const char* file;
    const char* args; // extra unpwalk arguments
};
const Sample kSamples[] = {
    {"rar4.rar", ""},
    {"rar4_normal.rar", ""},
    {"rar4_unicode.rar", ""},
    {"rar5.rar", ""},
    {"rar5_solid.rar", ""},
    {"rar4_sfx.exe", ""},
    {"rar4_sfx.exe", "--start 98816"},
    {"rar5_sfx.exe", ""},
    {"rar5_sfx.exe", "--start 316928"},
    {"rar5_arm.rar", ""},
};

class RarSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(RarSamples, ItemsEqualBsdtarInEveryMode) {
    OXA_REQUIRE(oxa::test::Tool("bsdtar"));
    const Sample& s = GetParam();
    ScratchDir dir;
    const std::string archive = kFixtures + "/" + s.file;
    const auto peer = PeerItems(archive, dir);
    ASSERT_FALSE(peer.empty());
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string tmp = dir / "tmp";
        const WalkResult walk = Walk("RAR " + Quote(archive) + " " + mode.args + " " + s.args, tmp);
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, -1);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            EXPECT_EQ(line.code, 0) << line.name;
            got[Slashes(line.name)] = line.hash;
        }
        EXPECT_EQ(got, peer);
        EXPECT_EQ(CountFiles(tmp), 0u) << "temporary files left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Rar, RarSamples, ::testing::ValuesIn(kSamples), [](const auto& info) {
    return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')) +
           (info.param.args[0] != '\0' ? "_offset" : "");
});

// A second, independent reader's listing: 7z lists RAR (it cannot decode it here), so the
// names and sizes of the delivered items must equal its regular, non-empty files.
TEST(RarFamily, NamesAndSizesEqualTheListingOf7z) {
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    for (const char* name :
         {"rar4.rar", "rar4_normal.rar", "rar4_unicode.rar", "rar5.rar", "rar5_solid.rar"}) {
        SCOPED_TRACE(name);
        const std::string archive = kFixtures + "/" + name;
        const auto listing = Shell("7z l -slt " + Quote(archive) +
                                   " | awk '/^Path = /{p=substr($0,8)} /^Size = /{s=$3} "
                                   "/^Attributes = /{a=$0} /^Folder = /{f=$3} "
                                   "/^$/{if (a != \"\" && f == \"-\" && a !~ / l/ && s > 0) print "
                                   "s \" \" p; p=\"\"; a=\"\"; s=0}' | LC_ALL=C sort");
        ASSERT_EQ(listing.status, 0);
        ASSERT_FALSE(listing.output.empty());
        std::vector<std::string> ours;
        for (const WalkLine& line : Walk("RAR " + Quote(archive), dir / "tmp").lines) {
            EXPECT_EQ(line.code, 0);
            ours.push_back(line.size + " " + Slashes(line.name));
        }
        std::sort(ours.begin(), ours.end());
        std::string joined;
        for (const std::string& line : ours)
            joined += line + "\n";
        EXPECT_EQ(joined, listing.output);
    }
}

// Enciphered entries answer -2 and are never delivered; the walk goes on. RAR 2.9-4.x entries
// are flagged by libarchive; RAR5 ones (which libarchive does not flag) by the family's own
// reading of the entry's header. The plain entries around them are delivered.
TEST(RarFamily, EncipheredEntriesAreNeverDelivered) {
    ScratchDir dir;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkResult rar4 =
            Walk("RAR " + Quote(kFixtures + "/rar4_enciphered.rar") + " " + mode.args, dir / "tmp");
        ASSERT_FALSE(rar4.lines.empty());
        EXPECT_EQ(rar4.lines[0].code, -2);
        EXPECT_EQ(rar4.lines[0].name, "foo.txt");
        const WalkResult rar5 =
            Walk("RAR " + Quote(kFixtures + "/rar5_enciphered.rar") + " " + mode.args, dir / "tmp");
        ASSERT_EQ(rar5.lines.size(), 4u);
        const std::pair<const char*, int> expected[] = {
            {"a.txt", 0}, {"b.txt", -2}, {"c.txt", 0}, {"d.txt", -2}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rar5.lines[i].name, expected[i].first);
            EXPECT_EQ(rar5.lines[i].code, expected[i].second) << expected[i].first;
        }
        EXPECT_EQ(rar5.end, -1);
        EXPECT_EQ(CountFiles(dir / "tmp"), 0u);
    }
}

// An entry over the item bound answers "too large" and the walk goes on to the next one.
TEST(RarFamily, MaxItemSizeRefusesOnlyLargerEntries) {
    ScratchDir dir;
    const WalkResult walk =
        Walk("RAR " + Quote(kFixtures + "/rar4_normal.rar") + " --max-item 100", dir / "tmp");
    ASSERT_EQ(walk.lines.size(), 3u);
    EXPECT_EQ(walk.lines[0].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(walk.lines[0].name, "LibarchiveAddingTest.html");
    EXPECT_EQ(walk.lines[1].code, 0);
    EXPECT_EQ(walk.lines[1].name, "testdir\\test.txt");
    EXPECT_EQ(walk.lines[2].code, OXA_UNP_TOO_LARGE);
    EXPECT_EQ(walk.end, -1);
}

// A RAR5 archive behind an executable stub is found at its start offset, from a file and from
// memory; an offset at or past the end is refused.
TEST(RarFamily, StartOffsetOpensTheArchiveBehindAStub) {
    ScratchDir dir;
    auto bytes = ReadAll("/usr/bin/true");
    const std::size_t stub = bytes.size();
    const auto rar = ReadAll(kFixtures + "/rar5.rar");
    bytes.insert(bytes.end(), rar.begin(), rar.end());
    WriteFile(dir / "sfx.bin", bytes);
    const WalkResult plain = Walk("RAR " + Quote(kFixtures + "/rar5.rar"), dir / "tmp");
    ASSERT_EQ(plain.lines.size(), 4u);
    for (const char* mem : {"", "--mem"}) {
        SCOPED_TRACE(mem);
        const std::string base = "RAR " + Quote(dir / "sfx.bin") + " " + mem;
        const WalkResult walk = Walk(base + " --start " + std::to_string(stub), dir / "tmp");
        ASSERT_EQ(walk.lines.size(), plain.lines.size());
        for (std::size_t i = 0; i < walk.lines.size(); ++i) {
            EXPECT_EQ(walk.lines[i].hash, plain.lines[i].hash);
        }
        EXPECT_EQ(Walk(base + " --start " + std::to_string(bytes.size()), dir / "tmp").opened, 0);
        EXPECT_EQ(Walk(base + " --start " + std::to_string(bytes.size() + 7), dir / "tmp").opened,
                  0);
    }
}

// Every sample cut short and every sample with bytes overwritten: the walk ends with a code,
// nothing crashes and no temporary file stays behind.
TEST(RarFamily, CutAndDamagedSamplesEndCleanly) {
    ScratchDir dir;
    for (const char* name : {"rar4.rar", "rar4_normal.rar", "rar5.rar", "rar5_solid.rar",
                             "rar4_enciphered.rar", "rar5_enciphered.rar"}) {
        const auto whole = ReadAll(kFixtures + "/" + name);
        for (std::size_t step = 0; step < 24; ++step) {
            SCOPED_TRACE(std::string(name) + " step " + std::to_string(step));
            auto bytes = whole;
            if (step % 2 == 0) {
                bytes.resize(whole.size() * (step + 1) / 25);
            } else {
                bytes[(whole.size() * step / 24 + 13) % whole.size()] ^= std::byte{0x5A};
            }
            WriteFile(dir / "cut.rar", bytes);
            const WalkResult walk =
                Walk("RAR " + Quote(dir / "cut.rar") + " --deliver file", dir / "tmp");
            if (walk.opened == 1) {
                EXPECT_NE(walk.end, 99) << "the walk did not end";
            }
            EXPECT_EQ(CountFiles(dir / "tmp"), 0u);
        }
    }
}

} // namespace
} // namespace oxa::unptest
