/*
 * Builds real folder trees in scratch folders, runs WalkTree over them and compares what its
 * callbacks were told with the expected paths. Record collects the reports in the order they
 * arrive, so most checks cover the order of the walk as well as its content. The fixture makes a
 * fresh tree of files, folders, links and special files for each test, which lets a test remove or
 * lock parts of it. The deep tests instead build chains of folders through descriptors, just under
 * and well past PATH_MAX, and check that the reported paths can be used afterwards.
 */
#include "oxa/platform/careful_write.h"
#include "oxa/platform/file.h"
#include "scratch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

using test::ScratchFolder;
using Paths = std::vector<std::string>;

// Everything a walk reported, in order.
struct Record {
    // errors and errorCodes grow together, so the same index in both belongs to one report.
    Paths files, folders, skipped, errors;
    std::vector<int> errorCodes;

    // The lambdas hold a pointer to this Record, so it must stay alive and in place while the
    // callbacks are in use. Each returns true to let the walk go on. Designated initializers have
    // to follow the order in which WalkCallbacks declares its members.
    WalkCallbacks Callbacks() {
        return {
            .onFile =
                [this](const std::string& p) {
                    files.push_back(p);
                    return true;
                },
            .onFolder =
                [this](const std::string& p) {
                    folders.push_back(p);
                    return true;
                },
            .onError =
                [this](const std::string& p, const Error& e) {
                    errors.push_back(p);
                    errorCodes.push_back(e.code);
                    return true;
                },
            .onSkipped =
                [this](const std::string& p) {
                    skipped.push_back(p);
                    return true;
                },
        };
    }
};

// Works on a copy, so the recorded order in the caller's list is left as it was.
Paths Sorted(Paths p) {
    std::sort(p.begin(), p.end());
    return p;
}

// root/
//   a.bin  "odd\nname\xff.bin"  b/e.bin  b/c/d/deep.bin  empty/  z/zz.bin
//   fifo  sock  [dev]  loop1 -> loop2  loop2 -> loop1  self -> .  linked -> b  filelink -> a.bin
class WalkTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = scratch_ / "root";
        test::MakeFolder(root_);
        test::WriteBytes(At("a.bin"), "a");
        test::WriteBytes(At(kOddName), "odd");
        // Parents are listed before their children, so each folder's parent is there when its turn
        // comes.
        for (const char* folder : {"b", "b/c", "b/c/d", "empty", "z"})
            test::MakeFolder(At(folder));
        test::WriteBytes(At("b/e.bin"), "e");
        test::WriteBytes(At("b/c/d/deep.bin"), "deep");
        test::WriteBytes(At("z/zz.bin"), "zz");
        test::MakeFifo(At("fifo"));
        test::MakeSocket(At("sock"));
        // Making a device node needs CAP_MKNOD; where it is missing the FIFO and the socket
        // still cover "never opened".
        hasDevice_ = ::mknod(At("dev").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        // Link targets are relative and resolve from the folder that holds the link, wherever the
        // scratch folder lies. Following "self", or the pair loop1 and loop2, would never reach an
        // end. loop1 is made before its target exists, which a symlink allows.
        test::MakeSymlink("loop2", At("loop1"));
        test::MakeSymlink("loop1", At("loop2"));
        test::MakeSymlink(".", At("self"));
        test::MakeSymlink("b", At("linked"));
        test::MakeSymlink("a.bin", At("filelink"));
    }

    std::string At(std::string_view relative) const { return root_ + "/" + std::string(relative); }

    // The newline and the byte 0xFF, which is never valid in UTF-8, show that names pass through
    // as plain bytes. The hex escape ends at the dot; a hex digit straight after it would be read
    // as part of the escape.
    static constexpr const char* kOddName = "odd\nname\xff.bin";
    ScratchFolder scratch_;
    std::string root_;
    bool hasDevice_ = false;
};

TEST_F(WalkTreeTest, ReportsRegularFilesInOrderAndSkipsTheRest) {
    Record r;
    WalkTree(root_, true, r.Callbacks());
    // A folder's own files come first, in byte order, and its subfolders follow: "odd..." is
    // reported before "b/e.bin" although "b" sorts before "odd". Each folder is reported before
    // anything below it.
    EXPECT_EQ(r.files, (Paths{At("a.bin"), At(kOddName), At("b/e.bin"), At("b/c/d/deep.bin"),
                              At("z/zz.bin")}));
    EXPECT_EQ(r.folders, (Paths{root_, At("b"), At("b/c"), At("b/c/d"), At("empty"), At("z")}));
    Paths skipped{At("fifo"), At("sock"),   At("loop1"),   At("loop2"),
                  At("self"), At("linked"), At("filelink")};
    if (hasDevice_) skipped.push_back(At("dev"));
    // Compared sorted, so the test doesn't fix an order for skipped entries.
    EXPECT_EQ(Sorted(r.skipped), Sorted(skipped));
    // The looping links leave no error behind, because links met during the walk are skipped and
    // not followed.
    EXPECT_TRUE(r.errors.empty());
}

TEST_F(WalkTreeTest, NonRecursiveStaysInTheRoot) {
    Record r;
    WalkTree(root_, false, r.Callbacks());
    EXPECT_EQ(r.files, (Paths{At("a.bin"), At(kOddName)}));
    // The root itself is reported even without recursion, but its subfolders are not.
    EXPECT_EQ(r.folders, (Paths{root_}));
}

TEST_F(WalkTreeTest, CallbackStopsTheWalk) {
    Paths files;
    // Only onFile is set. The walk passes the root folder on its way to a.bin, so it must cope
    // with callbacks that are left empty.
    WalkTree(root_, true, {.onFile = [&](const std::string& p) {
                 files.push_back(p);
                 return false;
             }});
    EXPECT_EQ(files, (Paths{At("a.bin")}));
}

TEST_F(WalkTreeTest, RootOfEveryKind) {
    Record file, fifo, missing, viaLink;
    WalkTree(At("a.bin"), true, file.Callbacks());
    EXPECT_EQ(file.files, (Paths{At("a.bin")}));
    WalkTree(At("fifo"), true, fifo.Callbacks());
    EXPECT_EQ(fifo.skipped, (Paths{At("fifo")}));
    WalkTree(At("nothing"), true, missing.Callbacks());
    EXPECT_EQ(missing.errorCodes, (std::vector<int>{ENOENT}));
    // A root named through a symlink is followed; the caller chose it.
    WalkTree(At("linked"), true, viaLink.Callbacks());
    // Paths are built on the root as it was given: "linked/e.bin", not "b/e.bin".
    EXPECT_EQ(viaLink.files, (Paths{At("linked/e.bin"), At("linked/c/d/deep.bin")}));
}

TEST_F(WalkTreeTest, FolderVanishingDuringTheWalkIsReportedAndTheWalkGoesOn) {
    Record r;
    WalkCallbacks callbacks = r.Callbacks();
    callbacks.onFolder = [&](const std::string& folder) {
        r.folders.push_back(folder);
        // The root has been listed by the time "b" is reported, so "empty" is already waiting its
        // turn when it is removed. rmdir succeeds because that folder has nothing in it.
        if (folder == At("b")) ::rmdir(At("empty").c_str()); // listed, not yet visited
        return true;
    };
    WalkTree(root_, true, callbacks);
    EXPECT_EQ(r.errors, (Paths{At("empty")}));
    EXPECT_EQ(r.errorCodes, (std::vector<int>{ENOENT}));
    EXPECT_EQ(r.files.back(), At("z/zz.bin")) << "the folder after the vanished one is walked";
}

TEST_F(WalkTreeTest, UnreadableFolderIsReportedAndTheWalkGoesOn) {
    if (test::RunningAsRoot()) {
        GTEST_SKIP() << "root reads folders whatever their mode; the vanished-folder test "
                        "covers the error path";
    }
    // The mode is put back straight after the walk, before any check, because clearing up the
    // scratch folder needs to read "b" again.
    ASSERT_EQ(::chmod(At("b").c_str(), 0), 0);
    Record r;
    WalkTree(root_, true, r.Callbacks());
    ::chmod(At("b").c_str(), 0755);
    EXPECT_EQ(r.errors, (Paths{At("b")}));
    EXPECT_EQ(r.errorCodes, (std::vector<int>{EACCES}));
    // Everything below "b" is absent, while z/zz.bin, which comes later, is still found.
    EXPECT_EQ(r.files, (Paths{At("a.bin"), At(kOddName), At("z/zz.bin")}));
}

// Builds `depth` nested folders named "d" below `root` through descriptors, so that depth is
// not limited by PATH_MAX, with a file "f" at the bottom and at level `markAt`.
void MakeDeepTree(const std::string& root, int depth, int markAt) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
        // The child is opened relative to its parent before the parent is closed, so at most two
        // folder descriptors are open at a time, whatever the depth.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
        if (level == markAt || level == depth) {
            const int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ::close(f);
        }
    }
    ::close(fd);
}

std::string DeepPath(const std::string& root, int level) {
    std::string path = root;
    for (int i = 0; i < level; ++i)
        path += "/d";
    // Level 2 gives root + "/d/d/f", so a path is as long as the root plus two characters per
    // level and two more.
    return path + "/f";
}

TEST(WalkTreeDeep, ThousandsOfLevelsWithinPathMax) {
    ScratchFolder scratch;
    // The deepest file's path has root + 2 * depth + 2 characters. With PATH_MAX 4096 and a root
    // of 20, depth is (4096 - 20 - 8) / 2 = 2034 and the path is 4090 long, which leaves room for
    // the terminator.
    const int depth = static_cast<int>(PATH_MAX - scratch.path().size() - 8) / 2;
    ASSERT_GT(depth, 1500);
    MakeDeepTree(scratch.path(), depth, 10);
    Record r;
    WalkTree(scratch.path(), true, r.Callbacks());
    EXPECT_EQ(r.files, (Paths{DeepPath(scratch.path(), 10), DeepPath(scratch.path(), depth)}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.folders.size(), static_cast<std::size_t>(depth) + 1);
}

// Paths of any length are walked, and what the walk hands out can be opened, read and looked
// at: the platform's openings take a path past PATH_MAX in pieces.
TEST(WalkTreeDeep, PathsBeyondPathMaxAreWalkedAndOpened) {
    ScratchFolder scratch;
    // With PATH_MAX 4096 this is 2148 levels, and 4296 characters of "/d" alone pass the limit
    // whatever the root's length.
    const int depth = PATH_MAX / 2 + 100;
    MakeDeepTree(scratch.path(), depth, 10);
    const std::string deep = DeepPath(scratch.path(), depth);
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
    Record r;
    WalkTree(scratch.path(), true, r.Callbacks());
    EXPECT_EQ(r.files, (Paths{DeepPath(scratch.path(), 10), deep}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.folders.size(), static_cast<std::size_t>(depth) + 1);
    EXPECT_TRUE(FileExists(deep));
    // Dropping the last two characters, "/f", leaves the deepest folder.
    EXPECT_TRUE(FolderExists(deep.substr(0, deep.size() - 2)));
    // A missing name at the same depth must still be reported as missing, so the long path is
    // really looked up and not just accepted.
    EXPECT_FALSE(FileExists(deep + "x"));
    auto file = OpenForScan(deep);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->Size().value(), 0u);
    EXPECT_TRUE(StateOf(deep));
    // The walk's root may itself be that long.
    Record below;
    WalkTree(deep.substr(0, deep.size() - 2), true, below.Callbacks());
    EXPECT_EQ(below.files, (Paths{deep}));
}

} // namespace
} // namespace oxa::platform
