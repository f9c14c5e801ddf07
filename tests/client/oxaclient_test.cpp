// oxaclient as a user runs it: list-images shows a running copy of sleep, free ends it.
#include "oxa/platform/process.h"
#include "oxa/platform/process_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using oxa::test::Child;
using oxa::test::TempFolder;
namespace platform = oxa::platform;

const std::string kTool = std::string(OXA_DIST_DIR) + "/oxaclient";

TEST(OxaClient, ListsAndFreesARunningImage) {
    TempFolder folder;
    const std::string copy = oxa::test::CopySleep(folder);
    Child child({copy, "1000"});
    const auto image = platform::ImageIdentity(copy);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(oxa::test::WaitRunning(child.pid(), *image));

    auto listed = platform::RunProgram({kTool, "list-images"});
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->exitCode, 0);
    EXPECT_NE(listed->out.find(std::to_string(child.pid()) + "\t" + copy + "\n"),
              std::string::npos);

    auto freed = platform::RunProgram({kTool, "free", copy});
    ASSERT_TRUE(freed.has_value());
    EXPECT_EQ(freed->exitCode, 0);
    EXPECT_TRUE(WIFSIGNALED(child.Reap()));
    auto fuser = platform::RunProgram({"fuser", copy});
    ASSERT_TRUE(fuser.has_value());
    EXPECT_EQ(fuser->exitCode, 1); // nothing uses the file any more

    auto again = platform::RunProgram({kTool, "free", copy});
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->exitCode, 1); // nothing ran it: not "freed"
}

// A copy of the tool asked to free its own image survives and says the file is still held.
TEST(OxaClient, NeverEndsItself) {
    TempFolder folder;
    const std::string copy = folder / "oxaclient-copy";
    oxa::test::fs::copy_file(kTool, copy);
    auto run = platform::RunProgram({copy, "free", copy});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitCode, 1); // exited normally, not through a signal (-1)
}

TEST(OxaClient, UsageErrors) {
    for (const auto& args :
         {std::vector<std::string>{kTool}, std::vector<std::string>{kTool, "free"},
          std::vector<std::string>{kTool, "bogus"}}) {
        auto run = platform::RunProgram(args);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->exitCode, 2);
    }
}

} // namespace
