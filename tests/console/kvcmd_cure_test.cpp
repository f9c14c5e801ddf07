// kvcmd's cure against the real engine, with a base compiled here by oxabase that holds one
// cure record: VirusSdvig(544), which removes the first 544 bytes of the file.
//
// The kill sweep starts kvcmd /c on a 64 MiB file and ends it with SIGKILL, SIGINT or SIGTERM
// at 40 instants spread over an uninterrupted cure's run time; every time the file must be the
// original or the cured file, with its mode, and the next start must leave nothing behind. Two
// and eight concurrent cures of one file must shift it exactly once.
#include "kvcmd_support.h"
#include "oxa/test/required.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace oxa::test {
namespace {

constexpr const char* kClamExe = "/usr/share/clamav-testfiles/clam.exe";
constexpr std::size_t kShift = 544;

// The two segments of clam.exe the default base uses, as a Win32 record with a cure item:
// area 1 (the head window), operation 3 (VirusSdvig), A = 544.
constexpr const char* kCureBase =
    "signature Win32/Cure-Test win32 cure=1/3/544/0/0/0/0/0 \\\n"
    "    1/1/0x41/0/0:BB7110400033C050508BF3535350B02940300466AC79F9BA3100780DAD50FF66700E1FBE31"
    "00E9E5FFB409CD21B44CCD21620C0A0102707617021E4E0C042FDA \\\n"
    "    1/1/0xE6/0/0:434C414D657373616765426F7841\n";

// The whole file in one read: the sweep compares 64 MiB twice per instant.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KvcmdCure : public ::testing::Test {
  protected:
    void SetUp() override {
        OXA_REQUIRE(oxa::test::File(kClamExe, "clamav-testfiles"));
        root_ = scratch_.path();
        product_ = root_ + "/product";
        tree_ = root_ + "/tree";
        fs::create_directories(product_ + "/BASES");
        fs::create_directories(tree_);
        for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), product_ + "/" + entry.path().filename().string());
        WriteFileText(root_ + "/cure.src", kCureBase);
        const CommandRun compiled =
            oxa::test::Run({.argv = {OXA_OXABASE, "compile", root_ + "/cure.src", "-o",
                                     product_ + "/BASES/cure.avb", "--key", OXA_CONTAINER_KEY}});
        ASSERT_EQ(compiled.status, 0) << compiled.errors;
    }
    std::map<std::string, std::string> Environment() const {
        return {{"OXA_REGISTRY_ROOT", root_ + "/data"}, {"OXA_TMP", root_}};
    }
    CommandRun Run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {product_ + "/kvcmd"};
        argv.insert(argv.end(), args.begin(), args.end());
        return oxa::test::Run({.argv = argv, .environment = Environment()});
    }
    // clam.exe followed by a byte pattern up to `size` bytes.
    std::string Sample(std::size_t size) const {
        std::string bytes = ReadWhole(kClamExe);
        bytes.reserve(size);
        for (std::uint32_t x = 1; bytes.size() < size; x = x * 1103515245u + 12345u)
            bytes.push_back(static_cast<char>(x >> 24));
        return bytes;
    }
    std::string TempFoldersLeft() const {
        std::string left;
        for (const std::string& name : Entries(root_ + "/OxaMotor-" + std::to_string(::geteuid())))
            left += name + " ";
        return left;
    }
    const ScratchFolder scratch_{"kvcure", "/tmp"};
    std::string root_, product_, tree_;
};

TEST_F(KvcmdCure, KilledAtFortyInstantsTheFileIsWholeAndTheNextStartCleansUp) {
    const std::string path = tree_ + "/victim.exe";
    const std::string original = Sample(64u << 20);
    const std::string cured = original.substr(kShift);
    const auto reset = [&] {
        fs::remove(path);
        WriteFileText(path, original);
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    };
    // An uninterrupted run sets the time scale of the sweep.
    reset();
    const auto started = std::chrono::steady_clock::now();
    const CommandRun whole = Run({tree_, "/c"});
    const auto runTime = std::chrono::steady_clock::now() - started;
    ASSERT_NE(whole.output.find("victim.exe - Infected Win32/Cure-Test [CURED]"), std::string::npos)
        << whole.output;
    ASSERT_TRUE(ReadWhole(path) == cured);

    constexpr int kInstants = 40;
    const int signals[] = {SIGKILL, SIGINT, SIGTERM};
    int curedCount = 0;
    for (int i = 0; i < kInstants; ++i) {
        const int signal = signals[i % 3];
        const std::string what =
            "instant " + std::to_string(i) + ", signal " + std::to_string(signal);
        reset();
        std::vector<std::string> argv = {product_ + "/kvcmd", tree_, "/c"};
        const pid_t pid = Start({.argv = argv, .environment = Environment()}, root_ + "/out");
        std::this_thread::sleep_for(runTime * i / kInstants);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string after = ReadWhole(path);
        ASSERT_TRUE(after == original || after == cured)
            << what << ": the file is neither original nor cured";
        curedCount += after == cured;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << what;
        if (signal != SIGKILL && WIFEXITED(status) && after == original) {
            // Stopped before the object: nothing was changed and nothing half done.
            EXPECT_EQ(ReadText(root_ + "/out").find("[CURED]"), std::string::npos) << what;
        }
        // The next start: a scan of an empty folder completes or removes what the killed run left.
        fs::create_directories(root_ + "/empty");
        const CommandRun next = Run({root_ + "/empty"});
        EXPECT_EQ(next.status, 0) << what;
        EXPECT_EQ(Entries(tree_), std::vector<std::string>{"victim.exe"}) << what;
        EXPECT_EQ(Entries(root_ + "/data/journal"), std::vector<std::string>{}) << what;
        EXPECT_EQ(TempFoldersLeft(), "") << what;
    }
    // The sweep must reach into the cure, not only before or after it.
    EXPECT_GT(curedCount, 0);
    EXPECT_LT(curedCount, kInstants);
}

TEST_F(KvcmdCure, HardLinkedAndReadOnlyFilesAreCuredForEveryLink) {
    const std::string path = tree_ + "/linked.exe";
    const std::string original = Sample(3u << 20);
    WriteFileText(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
    fs::create_directories(root_ + "/other");
    ASSERT_EQ(::link(path.c_str(), (root_ + "/other/alias.bin").c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const CommandRun run = Run({tree_, "/c"});
    EXPECT_NE(run.output.find("linked.exe - Infected Win32/Cure-Test [CURED]"), std::string::npos)
        << run.output;
    EXPECT_TRUE(ReadWhole(path) == original.substr(kShift));
    EXPECT_TRUE(ReadWhole(root_ + "/other/alias.bin") == original.substr(kShift))
        << "the other link";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0555u);
    EXPECT_EQ(Entries(tree_), std::vector<std::string>{"linked.exe"});

    // Deleted: the name goes, the other link and its content stay.
    WriteFileText(tree_ + "/again.exe", original);
    ASSERT_EQ(::chmod((tree_ + "/again.exe").c_str(), 0444), 0);
    ASSERT_EQ(::link((tree_ + "/again.exe").c_str(), (root_ + "/other/again.bin").c_str()), 0);
    const CommandRun deleted = Run({tree_, "/d"});
    EXPECT_NE(deleted.output.find("again.exe - Infected Win32/Cure-Test [DELETED]"),
              std::string::npos)
        << deleted.output;
    EXPECT_FALSE(fs::exists(tree_ + "/again.exe"));
    EXPECT_TRUE(ReadWhole(root_ + "/other/again.bin") == original);
}

TEST_F(KvcmdCure, ConcurrentCuresShiftTheFileOnce) {
    const std::string path = tree_ + "/shared.exe";
    const std::string original = Sample(20u << 20);
    for (const int processes : {2, 8}) {
        fs::remove(path);
        WriteFileText(path, original);
        std::vector<pid_t> pids;
        for (int i = 0; i < processes; ++i)
            pids.push_back(Start(
                {.argv = {product_ + "/kvcmd", tree_, "/c", "/o"}, .environment = Environment()},
                root_ + "/out" + std::to_string(i)));
        int curedLines = 0;
        for (int i = 0; i < processes; ++i) {
            int status = 0;
            ::waitpid(pids[static_cast<std::size_t>(i)], &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            const std::string out = ReadText(root_ + "/out" + std::to_string(i));
            curedLines +=
                out.find("shared.exe - Infected Win32/Cure-Test [CURED]") != std::string::npos;
        }
        EXPECT_EQ(curedLines, 1) << processes << " concurrent cures";
        EXPECT_TRUE(ReadWhole(path) == original.substr(kShift))
            << processes << ": shifted exactly once";
        EXPECT_EQ(Entries(tree_), std::vector<std::string>{"shared.exe"});
    }
}

} // namespace
} // namespace oxa::test
