#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "scratch.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

using test::ScratchFolder;

std::string UserLevel(const ScratchFolder& base) {
    return base / ("OxaMotor-" + std::to_string(::geteuid()));
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(ProcessTempFolder, CreatesPrivateLevelsAndReusesThem) {
    ScratchFolder base;
    auto folder = CreateProcessTempFolder(base.path());
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, UserLevel(base) + "/" + std::to_string(::getpid()));
    for (const std::string& level : {UserLevel(base), *folder}) {
        const mode_t mode = ModeOf(level);
        EXPECT_TRUE(S_ISDIR(mode));
        EXPECT_EQ(mode & 07777, 0700u) << level;
    }
    auto again = CreateProcessTempFolder(base.path());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *folder);
}

TEST(ProcessTempFolder, TightensALevelOfOursThatIsTooOpen) {
    ScratchFolder base;
    test::MakeFolder(UserLevel(base));
    ::chmod(UserLevel(base).c_str(), 0777);
    ASSERT_TRUE(CreateProcessTempFolder(base.path()));
    EXPECT_EQ(ModeOf(UserLevel(base)) & 07777, 0700u);
}

TEST(ProcessTempFolder, RefusesAUserLevelThatIsASymlink) {
    ScratchFolder base, elsewhere;
    test::MakeSymlink(elsewhere.path(), UserLevel(base));
    auto folder = CreateProcessTempFolder(base.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ELOOP);
    EXPECT_NE(folder.error().message.find("symbolic link"), std::string::npos)
        << folder.error().message;
    EXPECT_FALSE(FolderExists(elsewhere / std::to_string(::getpid())))
        << "nothing was created through the link";
}

TEST(ProcessTempFolder, RefusesAUserLevelThatIsNoFolder) {
    ScratchFolder base;
    test::WriteBytes(UserLevel(base), "planted");
    auto folder = CreateProcessTempFolder(base.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, ENOTDIR);
}

TEST(ProcessTempFolder, RefusesALevelOwnedBySomeoneElse) {
    if (!test::RunningAsRoot()) GTEST_SKIP() << "only root can make a folder owned by another user";
    ScratchFolder base;
    test::MakeFolder(UserLevel(base));
    ASSERT_EQ(::chown(UserLevel(base).c_str(), 65534, 65534), 0);
    auto folder = CreateProcessTempFolder(base.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, kErrForeignOwner);
    EXPECT_NE(folder.error().message.find("owned by uid 65534"), std::string::npos)
        << folder.error().message;
}

TEST(ProcessTempFolder, BaseMayBeASymlinkButMustExist) {
    ScratchFolder real, links;
    test::MakeSymlink(real.path(), links / "base");
    auto folder = CreateProcessTempFolder(links / "base");
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_TRUE(FolderExists(UserLevel(real)));
    auto missing = CreateProcessTempFolder(links / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Runs ProcessTempFolder in a child that ends with exit(), optionally leaving a file behind,
// and answers the folder's path.
std::string FolderOfAChild(const std::string& base, bool leaveAFile) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::setenv("OXA_TMP", base.c_str(), 1);
        auto folder = ProcessTempFolder();
        if (!folder) ::_exit(2);
        if (leaveAFile) {
            auto file = TempFile::Create(*folder + "/kept");
            if (!file) ::_exit(3);
            file->Keep();
        }
        if (::write(pipeFds[1], folder->data(), folder->size()) != ssize_t(folder->size()))
            ::_exit(4);
        ::close(pipeFds[1]);
        std::exit(0); // runs the static destructors, as a normal end of the program does
    }
    ::close(pipeFds[1]);
    std::string path;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
        path.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return path;
}

TEST(ProcessTempFolder, EmptyFolderIsRemovedAtExit) {
    ScratchFolder base;
    const std::string path = FolderOfAChild(base.path(), false);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind(UserLevel(base), 0), 0u) << path;
    EXPECT_FALSE(FolderExists(path));
    EXPECT_TRUE(FolderExists(UserLevel(base))) << "shared with other processes";
}

TEST(ProcessTempFolder, FolderWithFilesIsKeptAtExit) {
    ScratchFolder base;
    const std::string path = FolderOfAChild(base.path(), true);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(FileExists(path + "/kept"));
}

TEST(TempFile, CreatedExclusivePrivateAndRemoved) {
    ScratchFolder scratch;
    const std::string path = scratch / "t";
    {
        auto file = TempFile::Create(path);
        ASSERT_TRUE(file) << file.error().message;
        EXPECT_EQ(ModeOf(path) & 07777, 0600u);
        EXPECT_GE(file->file().fd(), 3);
        auto clash = TempFile::Create(path);
        ASSERT_FALSE(clash);
        EXPECT_EQ(clash.error().code, EEXIST);
        EXPECT_TRUE(FileExists(path)) << "a failed create does not remove the other's file";
    }
    EXPECT_FALSE(FileExists(path));
}

TEST(TempFile, NeverFollowsAPlantedSymlink) {
    ScratchFolder scratch;
    test::MakeSymlink(scratch / "target", scratch / "t");
    auto file = TempFile::Create(scratch / "t");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, EEXIST);
    EXPECT_FALSE(FileExists(scratch / "target"));
}

TEST(TempFile, KeepRemoveAndMove) {
    ScratchFolder scratch;
    {
        auto kept = TempFile::Create(scratch / "kept");
        ASSERT_TRUE(kept);
        kept->Keep();
    }
    EXPECT_TRUE(FileExists(scratch / "kept"));

    auto removed = TempFile::Create(scratch / "removed");
    ASSERT_TRUE(removed);
    ASSERT_TRUE(removed->Remove());
    EXPECT_FALSE(FileExists(scratch / "removed"));
    EXPECT_FALSE(removed->file().valid());

    auto first = TempFile::Create(scratch / "moved");
    ASSERT_TRUE(first);
    {
        TempFile owner = std::move(*first);
        *first = TempFile(std::move(owner)); // back and forth: one owner at a time
        EXPECT_TRUE(owner.path().empty());
    }
    EXPECT_TRUE(FileExists(scratch / "moved")) << "a moved-from object deletes nothing";
    auto other = TempFile::Create(scratch / "other");
    ASSERT_TRUE(other);
    *first = std::move(*other); // assignment discards the file held before
    EXPECT_FALSE(FileExists(scratch / "moved"));
    EXPECT_TRUE(FileExists(scratch / "other"));
}

TEST(TempFile, UniqueNamesCarryThePrefix) {
    ScratchFolder scratch;
    auto a = TempFile::CreateUnique(scratch.path(), "oxa_");
    auto b = TempFile::CreateUnique(scratch.path(), "oxa_");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().rfind(scratch / "oxa_", 0), 0u) << a->path();
    auto nowhere = TempFile::CreateUnique(scratch / "none", "x");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code, ENOENT);
}

TEST(ProcessTempFolder, DeadProcessesFoldersGoLiveOnesStay) {
    ScratchFolder base;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A child that made its folder (with a file and a subfolder in it) and is still running.
    const pid_t live = ::fork();
    if (live == 0) {
        auto folder = CreateProcessTempFolder(base.path());
        test::WriteBytes(*folder + "/layer.tmp", "x");
        test::MakeFolder(*folder + "/items");
        test::WriteBytes(*folder + "/items/one", "y");
        (void)::write(ready[1], "1", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string liveFolder = UserLevel(base) + "/" + std::to_string(live);
    EXPECT_TRUE(RemoveDeadProcessFolders(base.path()).empty())
        << "a running process keeps its folder";
    EXPECT_TRUE(test::ReadBytes(liveFolder + "/items/one") == "y");

    ::kill(live, SIGKILL);
    int status = 0;
    ::waitpid(live, &status, 0);
    // A symlink left in a dead folder is removed, never followed.
    test::WriteBytes(base / "outside", "keep");
    test::MakeSymlink(base / "outside", liveFolder + "/link");
    auto mine = CreateProcessTempFolder(base.path());
    ASSERT_TRUE(mine);
    EXPECT_EQ(RemoveDeadProcessFolders(base.path()), std::vector<std::string>{liveFolder});
    EXPECT_FALSE(FolderExists(liveFolder));
    EXPECT_TRUE(FolderExists(*mine)) << "the caller's own folder stays";
    EXPECT_EQ(test::ReadBytes(base / "outside"), "keep");
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(UserCacheFolder, IsPrivateRefusesALinkAndOutlivesDeadProcessCleanUp) {
    ScratchFolder base;
    auto missing = UserCacheFolder(base.path(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(FolderExists(UserLevel(base))) << "looking makes nothing";
    auto cache = UserCacheFolder(base.path(), true);
    ASSERT_TRUE(cache) << cache.error().message;
    EXPECT_EQ(UserCacheFolder(base.path(), false).value_or(""), *cache);
    EXPECT_EQ(*cache, UserLevel(base) + "/cache");
    EXPECT_EQ(ModeOf(*cache) & 07777, 0700u);
    test::WriteBytes(*cache + "/entry", "kept");
    EXPECT_TRUE(RemoveDeadProcessFolders(base.path()).empty());
    EXPECT_EQ(test::ReadBytes(*cache + "/entry"), "kept");

    ScratchFolder other, elsewhere;
    test::MakeFolder(UserLevel(other));
    test::MakeSymlink(elsewhere.path(), UserLevel(other) + "/cache");
    auto linked = UserCacheFolder(other.path(), false);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().code, ELOOP);
}

} // namespace
} // namespace oxa::platform
