#include "oxa/platform/clock.h"
#include "oxa/platform/file_write.h"
#include "scratch.h"

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace oxa::platform::test {
namespace {

std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(ReplaceFile, ReplacesWholeWithTheGivenModeAndLeavesNothingBehind) {
    ScratchFolder folder;
    const std::string path = folder / "settings.ini";
    WriteBytes(path, "old contents, longer than the new");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(ReplaceFile(path, Bytes("new"), 0600));
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(Mode(path), 0600u);
    ASSERT_TRUE(ReplaceFile(folder / "fresh", Bytes(""), 0640));
    EXPECT_EQ(Mode(folder / "fresh"), 0640u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST(ReplaceFile, ReplacesASymlinkInsteadOfWritingThroughIt) {
    ScratchFolder folder;
    const std::string target = folder / "target";
    WriteBytes(target, "untouched");
    MakeSymlink(target, folder / "link");
    ASSERT_TRUE(ReplaceFile(folder / "link", Bytes("mine")));
    EXPECT_EQ(ReadBytes(target), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(ReadBytes(folder / "link"), "mine");
}

TEST(ReplaceFile, MissingFolderIsAnError) {
    ScratchFolder folder;
    const auto status = ReplaceFile(folder / "none/file", Bytes("x"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, ENOENT);
}

TEST(AppendToFile, AppendsCreatesAndRefusesSymlinks) {
    ScratchFolder folder;
    const std::string path = folder / "report.txt";
    ASSERT_TRUE(AppendToFile(path, Bytes("a\r\n")));
    ASSERT_TRUE(AppendToFile(path, Bytes("b\r\n")));
    EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
    MakeSymlink(path, folder / "link");
    EXPECT_FALSE(AppendToFile(folder / "link", Bytes("c")));
    EXPECT_EQ(ReadBytes(path), "a\r\nb\r\n");
    EXPECT_FALSE(AppendToFile(folder / "none/report.txt", Bytes("c")));
}

TEST(CreateFolder, ExistingFolderIsFineExistingFileIsNot) {
    ScratchFolder folder;
    ASSERT_TRUE(CreateFolder(folder / "Reports"));
    ASSERT_TRUE(CreateFolder(folder / "Reports"));
    WriteBytes(folder / "file", "");
    const auto status = CreateFolder(folder / "file");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code, EEXIST);
}

TEST(LocalClock, MonthNamesAndSaneFields) {
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(LocalMonthName(1), "January");
    EXPECT_EQ(LocalMonthName(12), "December");
    EXPECT_EQ(LocalMonthName(0), "");
    EXPECT_EQ(LocalMonthName(13), "");
    const LocalTime now = LocalNow();
    EXPECT_GE(now.year, 2000);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
    EXPECT_TRUE(now.second >= 0 && now.second <= 59);
    EXPECT_TRUE(now.millisecond >= 0 && now.millisecond <= 999);
}

} // namespace
} // namespace oxa::platform::test
