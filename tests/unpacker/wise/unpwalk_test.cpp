// End to end through oxaunp1.so: unpwalk walks written installers of both modes from a file
// and from memory, in both delivery modes, and gives the expected names and contents; every
// deflate stream of the installers decodes with python3's zlib to the same bytes, and its CRC
// follows it; an installer with a bomb ends at the item cap with nothing left behind.
#include "installer_writer.h"
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::wisetest {
namespace {

using unptest::Quote;
using unptest::Shell;

std::string Hash(const Bytes& b) {
    return unptest::HashBytes(b.data(), b.size());
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string Start(const Installer& inst) {
    return " --start " + std::to_string(inst.headerOffset);
}

TEST(WiseUnpwalk, WalksBothModesWithTheExpectedNamesAndContents) {
    const auto files = TypicalFiles();
    const std::vector<std::string> names = {"WhatIs.bin",           "script.bin",
                                            "wise0132.dll",         "%MAINDIR%\\readme.txt",
                                            "%MAINDIR%\\setup.exe", "%SYS32%\\helper.dll"};
    for (bool local : {false, true}) {
        SCOPED_TRACE(local ? "local headers" : "normal");
        InstallerSpec spec;
        spec.localHeaders = local;
        const Installer inst = BuildInstaller(files, spec);
        unptest::ScratchDir dir;
        Save(dir / "setup.exe", inst.image);
        for (const unptest::WalkMode& mode : unptest::kWalkModes) {
            SCOPED_TRACE(mode.name);
            const auto walk = unptest::Walk(
                "WISE " + Quote(dir / "setup.exe") + Start(inst) + " " + mode.args, dir / "tmp");
            ASSERT_EQ(walk.opened, 1);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            ASSERT_EQ(walk.lines.size(), files.size());
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(walk.lines[i].code, OXA_UNP_ITEM) << i;
                EXPECT_EQ(walk.lines[i].name, names[i]);
                if (i != 1) { // the script's offsets are filled in by the writer
                    EXPECT_EQ(walk.lines[i].hash, Hash(files[i].data)) << i;
                }
            }
            EXPECT_EQ(unptest::CountFiles(dir / "tmp"), 0u);
        }
    }
}

TEST(WiseUnpwalk, EveryStreamDecodesWithPythonsZlibAndItsCrcFollows) {
    OXA_REQUIRE(oxa::test::Tool("python3"));
    const Installer inst = BuildInstaller(TypicalFiles());
    unptest::ScratchDir dir;
    Save(dir / "setup.exe", inst.image);
    std::string offsets;
    for (std::uint64_t s : inst.starts)
        offsets += " " + std::to_string(s);
    // For each stream: the SHA-256 of its bytes, where it ends, and whether the 4 bytes after
    // it are the CRC-32 of its bytes.
    const auto peer = Shell("python3 -c " + Quote(R"(
import hashlib, struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
for start in map(int, sys.argv[2:]):
    d = zlib.decompressobj(-15)
    out = d.decompress(data[start:])
    end = len(data) - len(d.unused_data)
    crc = struct.unpack('<I', data[end:end + 4])[0]
    print(hashlib.sha256(out).hexdigest(), end, int(d.eof and crc == zlib.crc32(out)))
)") + " " + Quote(dir / "setup.exe") +
                            offsets + " 2>&1");
    ASSERT_EQ(peer.status, 0) << peer.output;
    const auto walk = unptest::Walk("WISE " + Quote(dir / "setup.exe") + Start(inst), dir / "tmp");
    std::istringstream lines(peer.output);
    for (std::size_t i = 0; i < inst.starts.size(); ++i) {
        std::string hash;
        std::uint64_t end = 0;
        int crcFollows = 0;
        ASSERT_TRUE(lines >> hash >> end >> crcFollows) << peer.output;
        EXPECT_EQ(end, inst.ends[i]) << i;
        EXPECT_EQ(crcFollows, 1) << i;
        ASSERT_LT(i, walk.lines.size());
        EXPECT_EQ(walk.lines[i].hash, hash) << i;
    }
}

TEST(WiseUnpwalk, ABombEndsAtTheItemCapWithNothingLeftBehind) {
    const std::vector<PackedFile> files = {{ToBytes("first"), ""},
                                           {Bytes(40u << 20, std::byte{'A'}), ""},
                                           {ToBytes("after the bomb"), ""}};
    const Installer inst = BuildInstaller(files);
    unptest::ScratchDir dir;
    Save(dir / "bomb.exe", inst.image);
    for (const unptest::WalkMode& mode : unptest::kWalkModes) {
        SCOPED_TRACE(mode.name);
        const auto walk = unptest::Walk("WISE " + Quote(dir / "bomb.exe") + Start(inst) +
                                            " --max-item 1048576 " + mode.args,
                                        dir / "tmp");
        ASSERT_EQ(walk.lines.size(), 3u);
        EXPECT_EQ(walk.lines[1].code, OXA_UNP_TOO_LARGE);
        EXPECT_EQ(walk.lines[2].hash, Hash(files[2].data));
        EXPECT_EQ(unptest::CountFiles(dir / "tmp"), 0u);
    }
}

} // namespace
} // namespace oxa::wisetest
