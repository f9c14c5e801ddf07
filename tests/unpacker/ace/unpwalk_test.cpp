// End to end through oxaunp1.so: every checked archive, walked by unpwalk from a file and
// from memory, in both delivery modes, gives exactly the files `unace x` extracts.
#include "archive_cases.h"
#include "support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace oxa::acetest {
namespace {

using unptest::HashTree;
using unptest::Quote;
using unptest::Shell;

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

TEST(AceUnpwalk, ItemsEqualUnaceExtraction) {
    OXA_REQUIRE(oxa::test::Tool("unace"));
    for (const ArchiveCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        unptest::ScratchDir dir;
        const Bytes archive = BuildArchive(c.entries, c.options);
        std::ofstream(dir / "a.ace", std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        // unace finds the main header only in the first 64 KiB: past that it gets the
        // archive without its stub.
        std::string peerArchive = dir / "a.ace";
        if (c.options.stub.size() > 64 * 1024) {
            ASSERT_EQ(Shell("tail -c +" + std::to_string(c.options.stub.size() + 1) + " " +
                            Quote(dir / "a.ace") + " > " + Quote(dir / "peer.ace"))
                          .status,
                      0);
            peerArchive = dir / "peer.ace";
        }
        const auto log = Shell("mkdir " + Quote(dir / "peer") + " && cd " + Quote(dir / "peer") +
                               " && unace x -y " + Quote(peerArchive) + " 2>&1");
        ASSERT_EQ(log.status, 0) << log.output;
        const std::map<std::string, std::string> peer = HashTree(dir / "peer");
        ASSERT_EQ(peer.size(), c.entries.size());
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(mode.name);
            const auto walk =
                unptest::Walk("ACE " + Quote(dir / "a.ace") + " " + mode.args, dir / "tmp");
            ASSERT_EQ(walk.opened, 1);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            std::map<std::string, std::string> got;
            for (const auto& line : walk.lines) {
                EXPECT_EQ(line.code, OXA_UNP_ITEM) << line.name;
                got[line.name] = line.hash;
            }
            EXPECT_EQ(got, peer);
        }
    }
}

} // namespace
} // namespace oxa::acetest
