#include "display_text.h"
#include "msg_strings.h"

#include <gtest/gtest.h>

namespace {

using oxa::console::DisplayChars;
using oxa::console::ShortenToFit;
using oxa::console::ToUtf8;

std::string Shorten(const std::string& text, int width, std::size_t status) {
    return ToUtf8(ShortenToFit(DisplayChars(text), width, status));
}

TEST(ResultStatus, TextsAndTags) {
    using oxa::console::ResultStatus;
    EXPECT_EQ(ResultStatus(0, "", 0), " - Ok");
    EXPECT_EQ(ResultStatus(0, "", 1), " - Ok [CURED]");
    EXPECT_EQ(ResultStatus(1, "Name", 4), " - Suspicious Name [QUARANTINED]");
    EXPECT_EQ(ResultStatus(2, "Name", 2), " - Infected Name [DELETED]");
    EXPECT_EQ(ResultStatus(2, "Name", 3), " - Infected Name [REBOOT FOR DELETE]");
    EXPECT_EQ(ResultStatus(2, "Name", 9), " - Infected Name");
    EXPECT_EQ(ResultStatus(-1, "", 1), " - Error !");
    EXPECT_EQ(ResultStatus(-6, "not scanned: nesting limit", 0),
              " - Error ! not scanned: nesting limit"); // the reason, never a tag
    EXPECT_EQ(ResultStatus(3, "Name", 1), "");
    EXPECT_EQ(ResultStatus(2, "a\nb", 0), " - Infected a\\nb");
}

TEST(ShortenToFit, TextThatFitsIsUnchanged) {
    EXPECT_EQ(Shorten("/a/b/c.exe", 79, 20), "/a/b/c.exe");
    const std::string exact(59, 'x');
    EXPECT_EQ(Shorten(exact, 79, 20), exact);
}

TEST(ShortenToFit, DeepestFoldersGiveWayFirst) {
    const std::string path = "/data/archive/projects/2024/quarterly/reports/final/summary.exe";
    EXPECT_EQ(Shorten(path, 79, 16), path); // 63 characters fit exactly
    EXPECT_EQ(Shorten(path, 79, 20), "/data/archive/projects/2024/quarterly/.../summary.exe");
    EXPECT_EQ(Shorten(path, 60, 20), "/data/archive/projects/.../summary.exe");
    EXPECT_EQ(Shorten("C:\\a\\bbbbbbbbbb\\cccccccccc\\dddddddddd\\file.exe", 45, 10),
              "C:\\a\\bbbbbbbbbb\\...\\file.exe");
}

TEST(ShortenToFit, ContainerMarkersAreSeparators) {
    const std::string item = "/srv/a/very/long/folder/name/outer.zip <ZIP> inner.7z <7Z> /x.exe";
    EXPECT_EQ(Shorten(item, 60, 10), "/srv/a/very/long/folder/name/outer.zip/.../x.exe");
}

TEST(ShortenToFit, OneLongNameKeepsItsEnds) {
    // No folder to cut: two thirds of the room from the start, one third from the end.
    const std::string name = std::string(50, 'a') + std::string(50, 'b');
    const int width = 50, status = 11; // room b = 50 - 11 - 5 = 34: 22 + 1 before, 11 after
    EXPECT_EQ(Shorten(name, width, status), std::string(23, 'a') + " ... " + std::string(11, 'b'));
}

// Regression: a folder whose only separators sit in its first three characters made the
// cutting loop run forever.
TEST(ShortenToFit, RootOnlyFolderEnds) {
    const std::string path = "//" + std::string(100, 'v') + "/x";
    const std::string shown = Shorten(path, 79, 10);
    // Room 79 - 10 - 5 = 64: 43 characters before " ... ", 21 after.
    EXPECT_EQ(shown, "//" + std::string(41, 'v') + " ... " + std::string(19, 'v') + "/x");
}

// Regression: a status longer than the console gave negative lengths.
TEST(ShortenToFit, LongStatusLeavesNoRoomButNoFault) {
    EXPECT_EQ(Shorten("/a/b/c/d/e/f/file.exe", 79, 200), " ... ");
    EXPECT_EQ(Shorten("", 79, 200), "");
    EXPECT_EQ(Shorten("x", 0, 0), " ... ");
}

TEST(ShortenToFit, CountsCharactersNotBytes) {
    const std::string wide = "/d/" + std::string(30, 'a') + "\xc3\xa9\xc3\xa9"; // 35 characters
    EXPECT_EQ(Shorten(wide, 45, 10), wide);
}

// An escape in a name ("\\n" for a newline, "\\x1B") is one character of the name, never a
// separator, and a cut never splits it.
TEST(ShortenToFit, EscapesAreNeverCutOrSplitAt) {
    const std::string archive = "/data/files/all_pax_tar <TAR> dir\nclam.exe";
    // The name is "all_pax_tar <TAR> dir\\nclam.exe", never "nclam.exe": the archive's name
    // and the whole escape stay.
    EXPECT_EQ(Shorten(archive, 45, 10), "/data/files/all_pax_ ... \\nclam.exe");
    EXPECT_EQ(Shorten(archive, 44, 10), "/data/files/all_pax_ ... clam.exe"); // not "n"
    for (int width = 12; width < 40; ++width) {
        const std::string shown =
            Shorten(std::string(40, 'a') + "\x1b\x1b\x1b" + std::string(40, 'b'), width, 0);
        for (std::size_t at = shown.find('\\'); at != std::string::npos;
             at = shown.find('\\', at + 1))
            EXPECT_EQ(shown.substr(at, 4), "\\x1B") << width << ": " << shown;
        const std::size_t end = shown.size();
        EXPECT_FALSE(end >= 1 && shown[end - 1] == '\\') << shown;
    }
}

} // namespace
