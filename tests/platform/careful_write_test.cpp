// The careful path for changing a user's file. The crash sweep forks a child that cures a
// file and kills itself with SIGKILL at one step of the cure, for every step there is; the
// parent then checks that the file is the original or the cured file, with its mode, and that
// the recovery leaves nothing behind.
#include "oxa/platform/careful_write.h"
#include "scratch.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

using test::ReadBytes;
using test::ScratchFolder;
using test::WriteBytes;

constexpr std::size_t kShift = 544; // the test cure removes the head, as a "shift" cure record does

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// What the cure operations do to the copy: take off the first kShift bytes, or (a cure that
// lengthens the file) append a megabyte and a bit, reaching over the original's last page.
std::string Cured(const std::string& original, bool grow) {
    if (!grow) return original.substr(kShift);
    std::string longer = original;
    for (std::size_t i = 0; i < (1u << 20) + 123; ++i)
        longer.push_back(static_cast<char>(i * 7));
    return longer;
}

void CureCopy(const std::string& workPath, bool grow = false) {
    WriteBytes(workPath, Cured(ReadBytes(workPath), grow));
}

struct Fixture {
    ScratchFolder scratch;
    std::string folder = scratch / "files";
    std::string journals = scratch / "state/journal";
    std::string path = folder + "/victim.exe";
    std::string original;
    std::string cured;
    mode_t mode;

    Fixture(std::size_t size, mode_t mode_, bool grow = false) : mode(mode_) {
        test::MakeFolder(folder);
        original = Pattern(size);
        cured = Cured(original, grow);
        WriteBytes(path, original);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    }
    FileState Scanned() const { return StateOf(path).value(); }
    CarefulOptions Options(StepHook hook = {}, bool inPlace = false) const {
        return {journals, std::chrono::milliseconds(5000), std::move(hook), inPlace};
    }
    mode_t Mode() const {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 07777;
    }
};

// One whole cure as a program would run it.
Status Cure(const std::string& path, const FileState& scanned, const CarefulOptions& options,
            bool grow = false) {
    auto locked = LockedFile::Open(path, scanned, options.lockWait);
    if (!locked) return std::unexpected(locked.error());
    auto tx = CureTransaction::Begin(*locked, options);
    if (!tx) return std::unexpected(tx.error());
    CureCopy(tx->workPath(), grow);
    return tx->Commit();
}

TEST(CarefulCure, SwapKeepsModeAttributesAndLeavesNothing) {
    Fixture f(100'000, 0444);
    const bool attributes = ::setxattr(f.path.c_str(), "user.origin", "mail", 4, 0) == 0;
    const FileState before = f.Scanned();
    ASSERT_TRUE(Cure(f.path, before, f.Options())) << "cure";
    EXPECT_EQ(ReadBytes(f.path), f.cured);
    EXPECT_EQ(f.Mode(), 0444u) << "read-only stays read-only";
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(f.path.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_STREQ(value, "mail");
    }
    EXPECT_NE(StateOf(f.path)->identity, before.identity) << "a single link is swapped";
    EXPECT_EQ(oxa::test::NamesIn(f.folder), std::vector<std::string>{"victim.exe"});
    EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty());
}

TEST(CarefulCure, HardLinkedFileIsRewrittenInPlaceForEveryLink) {
    Fixture f(3 * 1024 * 1024 + 77, 0555);
    const std::string other = f.folder + "/second-name.exe";
    ASSERT_EQ(::link(f.path.c_str(), other.c_str()), 0);
    const FileState before = f.Scanned();
    ASSERT_TRUE(Cure(f.path, before, f.Options())) << "cure";
    EXPECT_EQ(ReadBytes(f.path), f.cured);
    EXPECT_EQ(ReadBytes(other), f.cured) << "the other link sees the cure";
    EXPECT_EQ(StateOf(f.path)->identity, before.identity);
    EXPECT_EQ(StateOf(f.path)->links, 2u);
    EXPECT_EQ(f.Mode(), 0555u);
    EXPECT_EQ(oxa::test::NamesIn(f.folder),
              (std::vector<std::string>{"second-name.exe", "victim.exe"}));
    EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty());
}

TEST(CarefulCure, RefusesAFileThatIsNotTheScannedOne) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
    };
    const std::vector<Case> cases = {
        {"content rewritten", [](Fixture& f) { WriteBytes(f.path, f.original + "x"); }},
        {"same size, new bytes",
         [](Fixture& f) { WriteBytes(f.path, std::string(f.original.size(), 'a')); }},
        {"replaced under its name",
         [](Fixture& f) {
             WriteBytes(f.folder + "/clean", f.original);
             ASSERT_EQ(::rename((f.folder + "/clean").c_str(), f.path.c_str()), 0);
         }},
        {"became a symlink",
         [](Fixture& f) {
             ASSERT_EQ(::rename(f.path.c_str(), (f.folder + "/moved").c_str()), 0);
             test::MakeSymlink(f.folder + "/moved", f.path);
         }},
        {"mode changed", [](Fixture& f) { ASSERT_EQ(::chmod(f.path.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        Fixture f(10'000, 0644);
        const FileState scanned = f.Scanned();
        c.change(f);
        const std::string before = ReadBytes(f.path);
        auto result = Cure(f.path, scanned, f.Options());
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().code == kErrChangedOnOpen || result.error().code == ELOOP)
            << c.what;
        EXPECT_EQ(ReadBytes(f.path), before) << c.what;
        EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty()) << c.what;
    }
}

// Another file takes the name while the cure works on its copy: the commit leaves both files
// as they are, and the name is never swapped, not even for an instant.
TEST(CarefulCure, FileReplacedBeforeTheCommitIsLeftAlone) {
    // After the copy is made, and inside the commit just before the swap.
    for (const std::string step : {"copied", "attributes"}) {
        const std::string what = "replaced at " + step;
        Fixture f(100'000, 0644);
        const std::string newcomer = "another file, put under the name by someone else";
        std::vector<std::string> steps;
        const auto hook = [&](std::string_view at) {
            steps.emplace_back(at);
            if (at != step) return;
            ASSERT_EQ(::rename(f.path.c_str(), (f.folder + "/moved.exe").c_str()), 0);
            WriteBytes(f.path, newcomer);
        };
        const auto result = Cure(f.path, f.Scanned(), f.Options(hook));
        ASSERT_FALSE(result) << what;
        EXPECT_EQ(result.error().code, kErrChangedOnOpen) << what;
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "swapped"), 0) << what;
        EXPECT_EQ(ReadBytes(f.path), newcomer) << what;
        EXPECT_EQ(ReadBytes(f.folder + "/moved.exe"), f.original) << what;
        EXPECT_EQ(oxa::test::NamesIn(f.folder),
                  (std::vector<std::string>{"moved.exe", "victim.exe"}))
            << what;
        EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty()) << what;
    }
}

TEST(CarefulCure, WaitsForAnotherHolderAndThenGivesUp) {
    Fixture f(10'000, 0644);
    const FileState scanned = f.Scanned();
    const int holder = ::open(f.path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    auto locked = LockedFile::Open(f.path, scanned, std::chrono::milliseconds(100));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().code, kErrBusy);
    ::close(holder);
    EXPECT_TRUE(LockedFile::Open(f.path, scanned, std::chrono::milliseconds(100)));
}

TEST(CarefulCure, ConcurrentCuresCureOnceAndTheOthersSeeTheChange) {
    for (const int processes : {2, 8}) {
        Fixture f(2 * 1024 * 1024, 0644);
        const FileState scanned = f.Scanned();
        std::vector<pid_t> children;
        for (int i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                auto done = Cure(f.path, scanned, f.Options());
                ::_exit(done ? 0 : done.error().code == kErrChangedOnOpen ? 3 : 4);
            }
            children.push_back(child);
        }
        int cured = 0;
        int refused = 0;
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status));
            cured += WEXITSTATUS(status) == 0;
            refused += WEXITSTATUS(status) == 3;
        }
        EXPECT_EQ(cured, 1) << processes << " processes";
        EXPECT_EQ(refused, processes - 1) << processes << " processes";
        EXPECT_EQ(ReadBytes(f.path), f.cured) << "shifted exactly once";
        EXPECT_EQ(oxa::test::NamesIn(f.folder), std::vector<std::string>{"victim.exe"});
        EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty());
    }
}

// Every step a cure passes, in order, for a file of this size and commit.
std::vector<std::string> StepsOf(std::size_t size, bool inPlace, bool grow) {
    Fixture f(size, 0444, grow);
    std::vector<std::string> steps;
    EXPECT_TRUE(Cure(f.path, f.Scanned(),
                     f.Options([&](std::string_view s) { steps.emplace_back(s); }, inPlace), grow));
    return steps;
}

TEST(CarefulCure, KilledAtEveryStepTheFileIsWholeAndTheNextStartCleansUp) {
    constexpr std::size_t kSize = 3 * 1024 * 1024 + 4099; // several rewrite chunks, a partial page
    for (const auto& [inPlace, grow] : {std::pair{false, false}, {true, false}, {true, true}}) {
        const std::vector<std::string> steps = StepsOf(kSize, inPlace, grow);
        ASSERT_GT(steps.size(), 6u);
        for (std::size_t kill = 0; kill <= steps.size(); ++kill) {
            const std::string at = kill < steps.size() ? steps[kill] : "end";
            Fixture f(kSize, 0444, grow);
            const FileState scanned = f.Scanned();
            const pid_t child = ::fork();
            if (child == 0) {
                std::size_t seen = 0;
                auto hook = [&](std::string_view) {
                    if (seen++ == kill) ::raise(SIGKILL);
                };
                ::_exit(Cure(f.path, scanned, f.Options(hook, inPlace), grow) ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const std::string what = std::string(inPlace ? "in place" : "swap") +
                                     (grow ? ", growing" : "") + ", killed at step " +
                                     std::to_string(kill) + " (" + at + ")";
            ASSERT_EQ(kill < steps.size(), WIFSIGNALED(status)) << what;
            const std::string after = ReadBytes(f.path);
            EXPECT_TRUE(after == f.original || after == f.cured || (inPlace && at == "rewrite") ||
                        (inPlace && at == "rewritten"))
                << what << ": neither original nor cured before the recovery";
            const RecoveryReport report = RecoverCureJournals(f.journals);
            std::string lines;
            for (const std::string& line : report.lines)
                lines += line + "\n";
            const std::string recovered = ReadBytes(f.path);
            EXPECT_TRUE(recovered == f.original || recovered == f.cured) << what << "\n" << lines;
            if (after != f.original) {
                EXPECT_TRUE(recovered == f.cured) << what << ": a started rewrite is completed\n"
                                                  << lines;
            }
            EXPECT_EQ(f.Mode(), 0444u) << what;
            EXPECT_EQ(oxa::test::NamesIn(f.folder), std::vector<std::string>{"victim.exe"}) << what;
            EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty()) << what;
            EXPECT_EQ(StateOf(f.path)->links, 1u) << what;
        }
    }
}

TEST(CarefulCure, RecoveryLeavesAFileChangedAfterTheCrashAlone) {
    constexpr std::size_t kSize = 2 * 1024 * 1024;
    Fixture f(kSize, 0644);
    const FileState scanned = f.Scanned();
    const pid_t child = ::fork();
    if (child == 0) {
        auto hook = [](std::string_view step) {
            if (step == "rewrite") ::raise(SIGKILL); // after the first megabyte
        };
        ::_exit(Cure(f.path, scanned, f.Options(hook, true)) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The user edits the file before the next start.
    std::string edited = ReadBytes(f.path);
    edited[kSize - 10] ^= 0x5a;
    WriteBytes(f.path, edited);
    const RecoveryReport report = RecoverCureJournals(f.journals);
    EXPECT_EQ(ReadBytes(f.path), edited);
    ASSERT_EQ(report.lines.size(), 1u);
    EXPECT_NE(report.lines[0].find("changed since"), std::string::npos) << report.lines[0];
    EXPECT_TRUE(oxa::test::NamesIn(f.journals).empty());
}

TEST(CarefulCure, RecoverySkipsARunningCure) {
    Fixture f(100'000, 0644);
    auto locked = LockedFile::Open(f.path, f.Scanned(), std::chrono::milliseconds(100));
    ASSERT_TRUE(locked);
    auto tx = CureTransaction::Begin(*locked, f.Options());
    ASSERT_TRUE(tx);
    EXPECT_TRUE(RecoverCureJournals(f.journals).lines.empty());
    EXPECT_EQ(ReadBytes(tx->workPath()), f.original) << "the running cure's copy is not touched";
    CureCopy(tx->workPath());
    ASSERT_TRUE(tx->Commit());
    EXPECT_EQ(ReadBytes(f.path), f.cured);
}

TEST(CarefulDelete, DeletesOnlyTheLockedFile) {
    Fixture f(1000, 0444);
    auto locked = LockedFile::Open(f.path, f.Scanned(), std::chrono::milliseconds(100));
    ASSERT_TRUE(locked);
    ASSERT_TRUE(DeleteLocked(*locked));
    EXPECT_TRUE(oxa::test::NamesIn(f.folder).empty());

    Fixture g(1000, 0644);
    auto held = LockedFile::Open(g.path, g.Scanned(), std::chrono::milliseconds(100));
    ASSERT_TRUE(held);
    WriteBytes(g.folder + "/clean", "clean");
    ASSERT_EQ(::rename((g.folder + "/clean").c_str(), g.path.c_str()), 0);
    EXPECT_FALSE(DeleteLocked(*held)) << "another file took the name";
    EXPECT_EQ(ReadBytes(g.path), "clean");
}

} // namespace
} // namespace oxa::platform
