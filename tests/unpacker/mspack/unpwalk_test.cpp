// The CABMS and CHM families through the library's exports (unpwalk), from a file and from
// memory, into item buffers and temporary files: the items of clam.cab and clam.chm equal
// cabextract's and extract_chmLib's, and a cabinet behind a stub opens at its start offset.
#include "../support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

// Appended to the unpwalk command line as they stand; the empty string means file input and item
// buffers.
const char* const kUnpwalkModes[] = {"", "--deliver file", "--mem", "--mem --deliver file"};

// EXPECT rather than ASSERT: a failed item is reported and the rest are still gathered. A repeated
// name would keep its last hash.
std::map<std::string, std::string> Lines(const WalkResult& walk) {
    std::map<std::string, std::string> items;
    for (const WalkLine& line : walk.lines) {
        EXPECT_EQ(line.code, 0) << line.name;
        items[line.name] = line.hash;
    }
    return items;
}

// Runs a peer tool and hashes what it left below out. The prefix makes the keys match the walk's
// names: with "/", a file a.htm becomes /a.htm.
std::map<std::string, std::string> PeerFiles(const std::string& command, const std::string& out,
                                             const char* namePrefix) {
    const auto run = Shell(command + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::string> items;
    for (const auto& [path, hash] : HashTree(out)) {
        // Leaves out top-level names starting with # or $, as a CHM's internal files do.
        if (path[0] != '#' && path[0] != '$') items[namePrefix + path] = hash;
    }
    return items;
}

TEST(MspackUnpwalk, ClamCabinetAndHelpFileEqualThePeersInEveryMode) {
    const std::string cab = "/usr/share/clamav-testfiles/clam.cab";
    const std::string chm = "/usr/share/clamav-testfiles/clam.chm";
    OXA_REQUIRE(oxa::test::File(cab, "clamav-testfiles"));
    OXA_REQUIRE(oxa::test::File(chm, "clamav-testfiles"));
    OXA_REQUIRE(oxa::test::Tool("cabextract"));
    OXA_REQUIRE(oxa::test::Tool("extract_chmLib"));
    ScratchDir dir;
    const auto cabPeer =
        PeerFiles("cabextract -q -d " + Quote(dir / "cab") + " " + Quote(cab), dir / "cab", "");
    const auto chmPeer =
        PeerFiles("extract_chmLib " + Quote(chm) + " " + Quote(dir / "chm"), dir / "chm", "/");
    // Fixed counts come first because two empty maps would also compare equal.
    ASSERT_EQ(cabPeer.size(), 1u);
    ASSERT_EQ(chmPeer.size(), 3u);
    for (const char* mode : kUnpwalkModes) {
        SCOPED_TRACE(mode);
        const WalkResult cabWalk = Walk("CABMS " + Quote(cab) + " " + mode, dir / "tmp");
        EXPECT_EQ(cabWalk.end, -1);
        EXPECT_EQ(Lines(cabWalk), cabPeer);
        const WalkResult chmWalk = Walk("CHM " + Quote(chm) + " " + mode, dir / "tmp");
        EXPECT_EQ(chmWalk.end, -1);
        EXPECT_EQ(Lines(chmWalk), chmPeer);
        // Temporary files must be gone after both walks, even in the modes that deliver items as
        // files.
        EXPECT_EQ(CountFiles(dir / "tmp"), 0u);
    }
}

TEST(MspackUnpwalk, CabinetBehindAnExecutableOpensAtItsOffset) {
    const std::string cab = "/usr/share/clamav-testfiles/clam.cab";
    OXA_REQUIRE(oxa::test::File(cab, "clamav-testfiles"));
    ScratchDir dir;
    // cat joins the two without padding, so the cabinet starts exactly at the size of
    // /usr/bin/true.
    ASSERT_EQ(Shell("cat /usr/bin/true " + Quote(cab) + " > " + Quote(dir / "sfx")).status, 0);
    const auto stub = std::filesystem::file_size("/usr/bin/true");
    // The untouched cabinet's hash is the reference, so this test needs no peer tool.
    const WalkResult plain = Walk("CABMS " + Quote(cab), dir / "tmp");
    ASSERT_EQ(plain.lines.size(), 1u);
    for (const char* mode : {"", "--mem"}) {
        SCOPED_TRACE(mode);
        const std::string base = "CABMS " + Quote(dir / "sfx") + " " + mode;
        // Without --start the walk begins at the executable's first byte and must not open a
        // cabinet there.
        EXPECT_EQ(Walk(base, dir / "tmp").opened, 0);
        const WalkResult walk = Walk(base + " --start " + std::to_string(stub), dir / "tmp");
        ASSERT_EQ(walk.lines.size(), 1u);
        EXPECT_EQ(walk.lines[0].hash, plain.lines[0].hash);
    }
}

} // namespace
} // namespace oxa::unptest
