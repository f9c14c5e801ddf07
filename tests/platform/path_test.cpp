#include "oxa/platform/file.h"
#include "oxa/platform/path.h"

#include <gtest/gtest.h>

namespace oxa::platform {
namespace {

TEST(Path, NormalizeSeparators) {
    EXPECT_EQ(NormalizeSeparators("C:\\dir\\sub/file.exe"), "C:/dir/sub/file.exe");
    EXPECT_EQ(NormalizeSeparators(""), "");
}

TEST(Path, JoinPath) {
    const struct {
        const char *folder, *name, *joined;
    } cases[] = {
        {"a", "b", "a/b"},
        {"a/", "b", "a/b"},
        {"a", "/b", "a/b"},
        {"a\\", "b", "a\\b"},
        {"/", "b", "/b"},
        {"", "b", "b"},
        {"a", "", "a"},
        {"a", "b\\c", "a/b\\c"}, // a name may hold '\' on disk
        {"a", "b\nc\xff", "a/b\nc\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder;
}

TEST(Path, FileNameExtensionParent) {
    const struct {
        const char *path, *name, *extension, *parent;
    } cases[] = {
        {"a/b.exe", "b.exe", "exe", "a"},
        {"C:\\dir\\Setup.EXE", "Setup.EXE", "EXE", "C:\\dir"},
        {"/a/b/c", "c", "", "/a/b"},
        {"/a", "a", "", "/"},
        {"/", "", "", ""},
        {"a", "a", "", ""},
        {"", "", "", ""},
        {"a/b/", "", "", "a"},
        {"a//b", "b", "", "a"},
        {"dir.d/file", "file", "", "dir.d"},
        {"a/archive.tar.gz", "archive.tar.gz", "gz", "a"},
        {"a/.hidden", ".hidden", "hidden", "a"},
        {"a/name.", "name.", "", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileName(c.path), c.name) << c.path;
        EXPECT_EQ(Extension(c.path), c.extension) << c.path;
        EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    }
}

TEST(Path, LibraryPathMapsWindowsNames) {
    const struct {
        const char *folder, *name, *path;
    } cases[] = {
        {"/opt/oxa", "\\oxahal.dll", "/opt/oxa/oxahal.so"},
        {"/opt/oxa", "/oxahal.dll", "/opt/oxa/oxahal.so"},
        {"/opt/oxa", "OxaHal.DLL", "/opt/oxa/oxahal.so"},
        {"/opt/oxa/", "\\oxamm.dll", "/opt/oxa/oxamm.so"},
        {"/opt/oxa", "C:\\Program Files\\Oxa\\OXAUNP1.dll", "/opt/oxa/oxaunp1.so"},
        {"/opt/oxa", "..\\..\\etc\\evil.dll", "/opt/oxa/evil.so"},
        {"/opt/oxa", "oxahal", "/opt/oxa/oxahal.so"},
        {"/opt/oxa", "oxahal.", "/opt/oxa/oxahal.so"},
        {"/opt/oxa", "oxahal.so", "/opt/oxa/oxahal.so"},
        {"/opt/oxa", "OXASRV.AVL", "/opt/oxa/oxasrv.avl"},
        {"", "\\oxahal.dll", "oxahal.so"},
        {"/opt/oxa", "", ""},
        {"/opt/oxa", "\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryPath(c.folder, c.name), c.path) << c.name;
}

TEST(Path, ProgramFolderHoldsThisTest) {
    auto folder = ProgramFolder();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(folder->front(), '/');
    EXPECT_TRUE(FileExists(JoinPath(*folder, "platform_path_test"))) << *folder;
}

} // namespace
} // namespace oxa::platform
