// The delete action of AVEScanFile through oxaprobe: for a detected file the clean-up module
// ends the processes running it and is called in order (KillInRun, then ClearHosts) before
// the file is removed; a clean file is left alone. Detections come from a base compiled here.
#include "in_process_engine.h"
#include "oxa/platform/process_run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// A running copy of `image`; ended and reaped by the destructor if it is still there.
class Sleeper {
  public:
    explicit Sleeper(const std::string& image)
        : image_(image), pid_(oxa::test::Start({.argv = {image, "60"}}, {})) {}
    ~Sleeper() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // True once /proc/<pid>/exe names the image (the exec has happened).
    bool Running() const {
        for (int i = 0; i < 200; ++i) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == image_)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // True when it ended through a signal.
    bool EndedBySignal() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return false;
        reaped_ = true;
        return WIFSIGNALED(status);
    }

  private:
    std::string image_;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

struct ProbeLines {
    std::string out;
    std::vector<std::string> journal;
};

ProbeLines ScanAndDelete(const std::string& bases, const std::string& file,
                         const std::string& journal) {
    ::setenv("OXA_TEST_JOURNAL", journal.c_str(), 1);
    auto run = platform::RunProgram(
        {std::string(OXA_DIST_DIR) + "/oxaprobe", "--bases", bases, "scan", "--action", "2", file});
    ::unsetenv("OXA_TEST_JOURNAL");
    ProbeLines lines;
    if (run) lines.out = run->out;
    std::istringstream text(ReadText(journal));
    for (std::string line; std::getline(text, line);)
        lines.journal.push_back(line);
    return lines;
}

class DeleteAction : public ::testing::Test {
  protected:
    void SetUp() override {
        bases_ = scratch_.path() + "/BASES";
        fs::create_directory(bases_);
        sleeper_ = scratch_.path() + "/sleeper";
        fs::copy_file("/bin/sleep", sleeper_);
        fs::permissions(sleeper_, fs::perms::owner_all);
        // The first 64 bytes of the copy: only this scan's file is ever matched against them.
        const std::string head = ReadText(sleeper_).substr(0, 64);
        const std::string source = scratch_.File(
            "sleeper.src", "signature Test.Sleeper dos 1/1/1/0/0:" + Hex(head.substr(0, 32)) +
                               " 1/1/33/0/0:" + Hex(head.substr(32)) + "\n");
        ASSERT_TRUE(oxa::test::RunShell(std::string(OXABASE_PATH) + " compile '" + source +
                                        "' -o '" + bases_ + "/sleeper.avb' >/dev/null")
                        .status == 0);
        journal_ = scratch_.path() + "/journal";
    }

    Scratch scratch_;
    std::string bases_, sleeper_, journal_;
};

TEST_F(DeleteAction, EndsTheRunningFileThenClearsHostsThenDeletes) {
    Sleeper running(sleeper_);
    ASSERT_TRUE(running.Running());
    const ProbeLines got = ScanAndDelete(bases_, sleeper_, journal_);
    EXPECT_NE(got.out.find("code=2 objects=1 cure=2 action=2 "), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("name=Test.Sleeper"), std::string::npos) << got.out;
    EXPECT_FALSE(fs::exists(sleeper_));
    EXPECT_TRUE(running.EndedBySignal());
    const std::vector<std::string> expected{
        "oxarclr KillInRun handle=1 flag=1 file=" + sleeper_,
        "oxarclr KillInRun pid=" + std::to_string(running.pid()) + " ended",
        "oxarclr ClearHosts handle=1 file=" + sleeper_,
    };
    EXPECT_EQ(got.journal, expected);
}

TEST_F(DeleteAction, LeavesACleanFileAndCallsNothing) {
    const std::string clean = scratch_.File("clean.txt", "nothing to see\n");
    const ProbeLines got = ScanAndDelete(bases_, clean, journal_);
    EXPECT_NE(got.out.find("code=0 objects=1 cure=0 action=0 "), std::string::npos) << got.out;
    EXPECT_TRUE(fs::exists(clean));
    EXPECT_EQ(got.journal, std::vector<std::string>{});
}

// A detection inside an unpacked layer reaches the top object, so the packed file goes.
TEST_F(DeleteAction, RemovesAFileWhoseLayerIsDetected) {
    const std::string packed = scratch_.path() + "/packed.exe";
    ASSERT_TRUE(PackToy(sleeper_, packed, 3, "mixed"));
    const ProbeLines got = ScanAndDelete(bases_, packed, journal_);
    EXPECT_NE(got.out.find("code=2 objects=4 cure=2 action=2 "), std::string::npos) << got.out;
    EXPECT_FALSE(fs::exists(packed));
    ASSERT_EQ(got.journal.size(), 2u);
    EXPECT_EQ(got.journal[0], "oxarclr KillInRun handle=1 flag=1 file=" + packed);
    EXPECT_EQ(got.journal[1], "oxarclr ClearHosts handle=1 file=" + packed);
}

} // namespace
} // namespace oxa::engine::test
