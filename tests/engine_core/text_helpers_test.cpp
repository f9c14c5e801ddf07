// The engine's small text and file routines.
#include "oxa/engine.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"
#include "text_helpers.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace oxa::engine {
namespace {

TEST(HexText, KeepsAtLeastTheMinimumDigits) {
    struct Case {
        std::uint32_t value;
        std::int32_t minDigits;
        const char* text;
    } cases[] = {
        {0x1A2B, 4, "1A2B"},         {0xAB, 4, "00AB"},      {0x12345, 4, "12345"},
        {0xFFFFFFFF, 4, "FFFFFFFF"}, {0, 4, "0000"},         {0x5, 1, "5"},
        {0xAB, 8, "000000AB"},       {0xAB, 12, "000000AB"}, {0, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexText(c.value, c.minDigits), c.text) << c.value << " " << c.minDigits;
}

TEST(DecimalText, IsSigned) {
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(-5), "-5");
    EXPECT_EQ(DecimalText(2147483647), "2147483647");
    EXPECT_EQ(DecimalText(-2147483647 - 1), "-2147483648");
}

// The engine names files through the platform's path routines; a scan path may use either
// separator.
TEST(FileNameOf, TakesThePartAfterTheLastSeparator) {
    EXPECT_EQ(platform::FileName("C:\\dir\\file.txt"), "file.txt");
    EXPECT_EQ(platform::FileName("file.txt"), "file.txt");
    EXPECT_EQ(platform::FileName("/a/b/c.exe"), "c.exe");
    EXPECT_EQ(platform::FileName("dir\\"), "");
    EXPECT_EQ(platform::FileName(PathBytes(u"a/b\\name")), "name");
}

// The engine's test for a file: anything but a folder, found through its path bytes.
TEST(FileExists, FilesYesFoldersNo) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / std::to_string(::getpid()).insert(0, "oxa-exists-");
    fs::create_directories(folder);
    const fs::path file = folder / "held";
    std::ofstream(file) << "x";
    const auto exists = [](const fs::path& p) {
        return platform::ExistsNotFolder(PathBytes(platform::Utf8ToUtf16(p.string())));
    };
    EXPECT_TRUE(exists(file));
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(folder / "missing"));
    // A file nobody may read still exists.
    ::chmod(file.c_str(), 0);
    EXPECT_TRUE(exists(file));
    // A name that is not UTF-8 round-trips through the wide form.
    const fs::path odd = folder / std::string("n\xff\xfe");
    std::ofstream(odd) << "x";
    EXPECT_TRUE(exists(odd));
    fs::remove_all(folder);
}

TEST(CopyDetectionName, CutsAt63CharactersAndAZero) {
    std::array<char, OXA_VIRUS_NAME_SIZE> source{};
    std::array<char, OXA_VIRUS_NAME_SIZE> client{};
    // A record field completely filled, with no terminating zero at all.
    std::memset(source.data(), 'A', source.size());
    client.fill('#');
    CopyDetectionName(source, client);
    EXPECT_EQ(std::string(client.data()), std::string(63, 'A'));

    // Shorter names arrive whole; bytes after the zero are not copied.
    const char shortName[] = "Win32/Trojan.Sample\0garbage";
    std::memcpy(source.data(), shortName, sizeof shortName);
    client.fill('#');
    CopyDetectionName(source, client);
    EXPECT_STREQ(client.data(), "Win32/Trojan.Sample");
    EXPECT_EQ(client[20], '#');

    // An exact 63-character name keeps every character.
    std::memset(source.data(), 'B', 63);
    source[63] = '\0';
    CopyDetectionName(source, client);
    EXPECT_EQ(std::strlen(client.data()), 63u);
}

} // namespace
} // namespace oxa::engine
