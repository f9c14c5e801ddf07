// Every fixture walked through ZIP7 (from the file and from memory, items delivered in
// memory and in temporary files) yields exactly the items a peer tool extracts, byte for
// byte (SHA-256), and leaves no temporary file behind.
#include <gtest/gtest.h>

#include "support.h"
#include "zip7_fixture_table.h"

namespace oxa::unptest {
namespace {

struct Mode {
    const char* name;
    const char* args;
};
const Mode kModes[] = {{"file_mem", ""},
                       {"file_file", "--deliver file"},
                       {"mem_mem", "--mem"},
                       {"mem_file", "--mem --deliver file"}};

std::string Normalise(std::string name) {
    while (name.starts_with("./")) name.erase(0, 2);
    return name;
}

class Zip7Fixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(Zip7Fixtures, ItemsMatchThePeerInEveryMode) {
    const Fixture& f = GetParam();
    std::string why;
    if (!FixtureAvailable(f, &why)) GTEST_SKIP() << why;
    ScratchDir dir;
    const std::map<std::string, std::string> peer = MakeFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(peer.empty());
    const bool singleStream = peer.size() == 1;

    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string tmp = dir / "tmp";
        const WalkResult walk = Walk(std::string("ZIP7 ") + Quote(dir / f.archive) + " " +
                                         mode.args + " " + f.args, tmp);
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            if (line.code == OXA_UNP_ITEM) got[Normalise(line.name)] = line.hash;
        }
        if (singleStream) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got.begin()->second, peer.begin()->second);
        } else {
            EXPECT_EQ(got, peer);
        }
        EXPECT_EQ(CountFiles(tmp), 0u) << "temporary files left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Zip7Fixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::unptest
