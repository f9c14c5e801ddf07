/*
 * Builds the test archives and works out what an unpacker should find in them. MakeFixture writes
 * a source tree, runs the fixture's make and peer commands in the scratch folder, and hands over
 * to PeerItems, which turns the extracted tree into a map from path to hash. The lzh fixture takes
 * its own path: its archive and expected hashes both come from members held in memory.
 */
#include "zip7_fixture_table.h"

#include "lzh_builder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

// The peer's items, by name (single-stream formats: the one item, name ignored).
std::map<std::string, std::string> PeerItems(const Fixture& f, const ScratchDir& dir) {
    const std::string name = f.name;
    // With no peer command there is no peer/ tree to hash, so the installed clam.exe is the
    // expected content. clam_tar_gz has a command and goes on to the tree below.
    if (name.starts_with("clam_") && std::string(f.peer).empty()) {
        return {{"clam.exe", HashFile(std::string(kClam) + "/clam.exe")}};
    }
    std::map<std::string, std::string> items;
    for (auto& [path, hash] : HashTree(dir / "peer")) {
        // Empty files are skipped by the family, as are folders.
        if (HashFile(dir / ("peer/" + path)) == HashBytes("", 0)) continue;
        items[path] = hash;
    }
    return items;
}

} // namespace

bool FixtureAvailable(const Fixture& f, std::string* why) {
    const oxa::test::Requirement tool =
        *f.tool ? oxa::test::Tool(f.tool) : oxa::test::Requirement{};
    const oxa::test::Requirement files = std::string(f.name).starts_with("clam_")
                                             ? oxa::test::File(kClam, "clamav-testfiles")
                                             : oxa::test::Requirement{};
    *why = tool.message + files.message;
    // Either message alone makes the fixture unavailable. A default Requirement must therefore
    // have an empty message, or a row with no tool could never run.
    return why->empty();
}

std::map<std::string, std::string> MakeFixture(const Fixture& f, const ScratchDir& dir) {
    std::map<std::string, std::string> peer;
    // a.bin is random, so its hash differs on each run and must come from this run's files.
    EXPECT_EQ(Shell("cd " + Quote(dir.path()) +
                    " && mkdir -p src/sub src/folder && head -c 300000 /dev/urandom > src/a.bin"
                    " && seq 1 50000 > src/b.txt && echo small > src/sub/c.txt"
                    " && : > src/empty")
                  .status,
              0);
    if (std::string(f.name) == "lzh") {
        const std::vector<LzhMember> members = {{"one.txt", "first member\n"},
                                                {"two.bin", std::string(5000, '\x7f')}};
        // The temporary stream closes at the end of this statement, so the archive is complete on
        // disk before lha reads it.
        std::ofstream(dir / "a.lzh", std::ios::binary) << BuildLzh(members);
        for (const auto& m : members)
            peer[m.name] = HashBytes(m.data.data(), m.data.size());
        EXPECT_TRUE(HaveTool("lha")) << "lha missing: package lhasa of deps/packages.txt";
        if (HaveTool("lha")) { // lhasa, the read-only peer, agrees with the builder
            EXPECT_EQ(
                Shell("cd " + Quote(dir.path()) + " && mkdir peer && cd peer && lha xq ../a.lzh")
                    .status,
                0);
            EXPECT_EQ(HashTree(dir / "peer").size(), members.size());
            // A name the builder did not write looks up an empty hash here and fails the
            // comparison.
            for (auto& [name, hash] : HashTree(dir / "peer"))
                EXPECT_EQ(peer[name], hash) << name;
        }
        return peer;
    }
    EXPECT_EQ(Shell("cd " + Quote(dir.path()) + " && " + f.make + " 2>&1").status, 0) << f.make;
    if (*f.peer) {
        EXPECT_EQ(Shell("cd " + Quote(dir.path()) + " && " + f.peer + " 2>&1").status, 0) << f.peer;
    }
    return PeerItems(f, dir);
}

} // namespace oxa::unptest
