// Every fixture walked through ZIP7 (from the file and from memory, items delivered in
// memory and in temporary files) yields exactly the items a peer tool extracts, byte for
// byte (SHA-256), each in the delivery it should take, and leaves no temporary file behind.
#include "support.h"
#include "zip7_fixture_table.h"

#include <gtest/gtest.h>
#include <sstream>

namespace oxa::unptest {
namespace {

struct Mode {
    const char* name;
    const char* args;
    bool buffers; // item buffers granted
};
const Mode kModes[] = {{"file_mem", "", true},
                       {"file_file", "--deliver file", false},
                       {"mem_mem", "--mem", true},
                       {"mem_file", "--mem --deliver file", false}};

std::string Normalise(std::string name) {
    while (name.starts_with("./"))
        name.erase(0, 2);
    return name;
}

bool Unsized(const Fixture& f, const std::string& name) {
    std::istringstream names(f.unsized);
    for (std::string each; names >> each;)
        if (each == "*" || each == Normalise(name)) return true;
    return false;
}

class Zip7Fixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(Zip7Fixtures, ItemsMatchThePeerInEveryMode) {
    const Fixture& f = GetParam();
    std::string why;
    ASSERT_TRUE(FixtureAvailable(f, &why)) << why;
    ScratchDir dir;
    const std::map<std::string, std::string> peer = MakeFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    ASSERT_FALSE(peer.empty());
    const bool singleStream = peer.size() == 1;

    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const std::string tmp = dir / "tmp";
        const WalkResult walk = Walk(
            std::string("ZIP7 ") + Quote(dir / f.archive) + " " + mode.args + " " + f.args, tmp);
        ASSERT_EQ(walk.opened, 1);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        std::map<std::string, std::string> got;
        for (const WalkLine& line : walk.lines) {
            if (line.code != OXA_UNP_ITEM) continue;
            got[Normalise(line.name)] = line.hash;
            // An item whose size the archive states comes in a buffer when one is granted;
            // any other item (a stream, a compressed installer file) comes in a file.
            EXPECT_EQ(line.delivery, mode.buffers && !Unsized(f, line.name) ? "mem" : "file")
                << line.name;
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
