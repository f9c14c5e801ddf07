// The test-support library itself: the scratch folder goes whatever a test left in it, and the
// command runner hands a program its arguments, environment and folder and collects what it
// printed.
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxa::test {
namespace {

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

TEST(ScratchFolder, EachIsFreshAndGoesWithEverythingInIt) {
    std::string first, second;
    {
        const ScratchFolder a, b;
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        EXPECT_TRUE(NamesIn(first).empty());
        a.File("x/y/z.bin", std::string("\0\1\2", 3));
        EXPECT_EQ(a.Text("x/y/z.bin"), std::string("\0\1\2", 3));
        EXPECT_EQ(a.Bytes("x/y/z.bin"), (std::vector<std::uint8_t>{0, 1, 2}));
        b.Folder("deep/er");
        EXPECT_EQ(NamesIn(b / "deep"), std::vector<std::string>{"er"});
    }
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));
}

TEST(ScratchFolder, GoesAlsoPastPathMaxAndWithFoldersMadeUnreadable) {
    std::string path;
    {
        const ScratchFolder folder;
        path = folder.path();
        // A chain of folders longer than PATH_MAX, made with relative steps (a shell's cd
        // goes by the whole path), and a folder no one may read.
        const CommandRun made = oxa::test::Run(
            {.argv = {"/usr/bin/python3", "-c",
                      "import os\n"
                      "os.makedirs('locked/inner'); os.chmod('locked', 0)\n"
                      "for _ in range(25): os.mkdir('d' * 200); os.chdir('d' * 200)\n"
                      "open('leaf', 'w').write('x')\n"},
             .folder = path});
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    EXPECT_FALSE(Exists(path));
}

TEST(Command, ArgumentsReachTheProgramWordForWord) {
    const CommandRun run = oxa::test::Run({.argv = {"printf", "[%s]", "a b", "'q'", "$HOME", ""}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "[a b]['q'][$HOME][]");
    EXPECT_EQ(run.errors, "");
}

TEST(Command, OutputErrorsAndStatusAreKeptApart) {
    const CommandRun run = RunShell("echo out; echo err >&2; exit 3");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.errors, "err\n");
    const CommandRun joined =
        oxa::test::Run({.argv = {"sh", "-c", "echo out; echo err >&2"}, .errorsToOutput = true});
    EXPECT_EQ(joined.output, "out\nerr\n");
    EXPECT_EQ(joined.errors, "");
}

TEST(Command, EnvironmentAdditionsAndFolderApplyToTheChildOnly) {
    const ScratchFolder folder;
    const CommandRun run =
        oxa::test::Run({.argv = {"sh", "-c", "printf '%s|%s|' \"$OXA_SUPPORT_X\" \"$PWD\""},
                        .environment = {{"OXA_SUPPORT_X", "value with spaces"}},
                        .folder = folder.path()});
    EXPECT_EQ(run.status, 0);
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(folder.path().c_str(), resolved), nullptr);
    EXPECT_EQ(run.output, "value with spaces|" + std::string(resolved) + "|");
    EXPECT_EQ(::getenv("OXA_SUPPORT_X"), nullptr);
    // An addition replaces the variable this process has.
    EXPECT_EQ(oxa::test::Run(
                  {.argv = {"sh", "-c", "printf %s \"$HOME\""}, .environment = {{"HOME", "/x"}}})
                  .output,
              "/x");
}

TEST(Command, AProgramThatCannotRunOrIsKilledHasNoStatus) {
    EXPECT_EQ(oxa::test::Run({.argv = {"oxa-no-such-program-anywhere"}}).status, -1);
    EXPECT_EQ(RunShell("kill -KILL $$").status, -1);
    EXPECT_EQ(oxa::test::Run({.argv = {"true"}, .folder = "/nonexistent/folder"}).status, -1);
    EXPECT_EQ(oxa::test::Run({}).status, -1);
    EXPECT_FALSE(HaveTool("oxa-no-such-program-anywhere"));
    EXPECT_TRUE(HaveTool("sh"));
}

TEST(Command, ADaemonHoldingTheOutputDoesNotHoldTheRun) {
    // The background child keeps standard output open long after the shell has gone; a runner
    // reading a pipe to its end would wait for it (past the test's time limit).
    const CommandRun run = RunShell("sleep 600 & echo $!");
    EXPECT_EQ(run.status, 0);
    const int daemon = std::stoi(run.output);
    ASSERT_GT(daemon, 0);
    ::kill(daemon, SIGKILL);
}

TEST(Command, StandardInputIsEmpty) {
    EXPECT_EQ(oxa::test::Run({.argv = {"wc", "-c"}}).output, "0\n");
}

TEST(Command, StartLeavesTheProgramRunningAndLogs) {
    const ScratchFolder folder;
    const int pid = Start({.argv = {"sh", "-c", "echo out; echo err >&2; exit 5"}}, folder / "log");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
    EXPECT_EQ(folder.Text("log"), "out\nerr\n");
}

TEST(Command, ShellQuoteMakesOneWord) {
    for (const std::string text : {"plain", "with space", "it's", "'", "", "$(false)\\"}) {
        const CommandRun run = RunShell("printf %s " + ShellQuote(text));
        EXPECT_EQ(run.output, text);
    }
}

} // namespace
} // namespace oxa::test
