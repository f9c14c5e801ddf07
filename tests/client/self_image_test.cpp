// The calling process is never ended, even when the file named is its own image. This is
// the only test in its executable, so no other process runs this image meanwhile.
#include "oxa/client/memcheck.h"
#include "oxa/platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace oxa::client {
namespace {

TEST(SelfImage, CallerSurvivesWhenItsOwnImageIsNamed) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    path[n] = '\0';
    const auto image = platform::ImageIdentity(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(platform::TerminateProcess(getpid(), *image).value(),
              platform::TerminateOutcome::Refused);

    FreeOptions options;
    options.processSettle = std::chrono::milliseconds(1);
    // Still held by the caller, so not freed; and the caller is still here to check.
    EXPECT_FALSE(KillFileProcesses(std::string(path), options));
}

} // namespace
} // namespace oxa::client
