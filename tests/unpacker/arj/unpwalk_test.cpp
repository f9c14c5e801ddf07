// End to end through oxaunp1.so: every fixture, walked by unpwalk from a file and from
// memory, in both delivery modes, gives exactly the files `arj x` extracts (empty files,
// which carry nothing to scan, excepted).
#include "arj_fixtures.h"

#include <gtest/gtest.h>

namespace oxa::arjtest {
namespace {

using unptest::Quote;

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

class ArjUnpwalk : public ::testing::TestWithParam<ArjFixture> {};

TEST_P(ArjUnpwalk, ItemsEqualTheArchiversExtraction) {
    ScratchDir dir;
    ASSERT_FALSE(MakeArchive(GetParam(), dir).empty());
    auto peer = PeerHashes(dir / "a.arj", dir);
    std::erase_if(peer, [](const auto& file) { return file.second == unptest::HashBytes("", 0); });
    ASSERT_FALSE(peer.empty());
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const auto walk =
            unptest::Walk("ARJ " + Quote(dir / "a.arj") + " " + mode.args, dir / "tmp");
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        std::map<std::string, std::string> got;
        for (const auto& line : walk.lines) {
            EXPECT_EQ(line.code, OXA_UNP_ITEM) << line.name;
            got[line.name] = line.hash;
        }
        EXPECT_EQ(got, peer);
        EXPECT_EQ(unptest::CountFiles(dir / "tmp"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Arj, ArjUnpwalk, ::testing::ValuesIn(Fixtures()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::arjtest
