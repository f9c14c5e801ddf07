// Detection names of checksum records: the family codes, the full names, the hexadecimal
// suffix and the record name's bound.
#include "bases/detection_names.h"

#include <cstring>
#include <gtest/gtest.h>

namespace oxa::engine::bases {
namespace {

TEST(NamesConvert, FamilyCodes) {
    const struct {
        int code;
        const char* name;
        const char* expected;
    } cases[] = {
        {1, "Delf", "Win32/Backdoor.Delf"},
        {2, "Delf", "Win32/Trojan.Delf"},
        {3, "X", "Win32/Downloader.X"},
        {4, "X", "Win32/Dropper.X"},
        {5, "X", "Win32/Adware.X"},
        {6, "X", "Win32/Dialer.X"},
        {7, "X", "Win32/Exploit.X"},
        {8, "X", "Win32/Rootkit.X"},
        {9, "X", "Win32/Tool.X"},
        {10, "X", "DOS/Backdoor.X"},
        {11, "X", "DOS/Trojan.X"},
        {12, "X", "DOS/Downloader.X"},
        {13, "X", "DOS/Dropper.X"},
        {14, "X", "DOS/Exploit.X"},
        {15, "X", "DOS/Tool.X"},
        {92, "X", "UNIX/X"},
        {93, "X", "SymbOS/X"},
        {94, "X", "Linux/X"},
        {95, "X", "FreeBSD/X"},
        {96, "X", "Win16/X"},
        {97, "X", "Script/X"},
        {98, "X", "DOS/X"},
        {99, "X", "Win32/X"},
        {100, "ignored", "Win32/Downloader.Tibs"},
        {101, "", "Win32/Backdoor.Agent"},
        {120, "X", "Win32/Backdoor.SubSeven"},
        {125, "Other", "Win32/Trojan.Delf"},
        {136, "X", "Win32/Trojan.StartPage"},
        {137, "X", "Win32/Downloader.Adload"},
        {145, "X", "Win32/Adware.Look2Me"},
        {149, "X", "Win32/Dialer.PlayGames"},
        {0, "Delf", "Delf"},
        {16, "Delf", "Delf"},
        {50, "Delf", "Delf"},
        {91, "Delf", "Delf"},
        {150, "Delf", "Delf"},
        {255, "Delf", "Delf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NamesConvert(c.name, static_cast<std::uint8_t>(c.code)), c.expected) << c.code;
}

AutoRecWin WinRecord(std::uint8_t family, std::uint32_t check1, std::uint32_t check2,
                     const char* name) {
    AutoRecWin record;
    record.bytes[0] = family;
    std::memcpy(record.bytes.data() + 1, &check1, 4);
    std::memcpy(record.bytes.data() + 5, &check2, 4);
    std::memcpy(record.bytes.data() + 9, name, std::min<std::size_t>(std::strlen(name), 24));
    return record;
}

TEST(ChecksumDetectionName, SuffixOfTheCheckValues) {
    // (0x1234_56F1 xor 0xABCD_565A) and 0xFFFF = 0x00AB.
    EXPECT_EQ(ChecksumDetectionName(WinRecord(2, 0x123456F1, 0xABCD565A, "Delf")),
              "Win32/Trojan.Delf.$00AB");
    EXPECT_EQ(ChecksumDetectionName(WinRecord(125, 0x123456F1, 0xABCD565A, "Whatever")),
              "Win32/Trojan.Delf.$00AB");
    EXPECT_EQ(ChecksumDetectionName(WinRecord(50, 0x123456F1, 0xABCD565A, "Delf")), "Delf.$00AB");
    EXPECT_EQ(ChecksumDetectionName(WinRecord(97, 0xFFFFFFFF, 0x00000000, "a")), "Script/a.$FFFF");

    AutoRecNoWin plain;
    plain.bytes[0] = 11;
    const std::uint32_t check1 = 0x00000ABC, check2 = 0xFFFFFFFF;
    std::memcpy(plain.bytes.data() + 1, &check1, 4);
    std::memcpy(plain.bytes.data() + 5, &check2, 4);
    std::memcpy(plain.bytes.data() + 17, "Stub", 4);
    EXPECT_EQ(ChecksumDetectionName(plain), "DOS/Trojan.Stub.$0ABC"); // Check1 alone
}

// The name field holds 24 bytes; a record without a zero in it gives 23 characters.
TEST(ChecksumDetectionName, NameIsBoundToItsField) {
    AutoRecWin record = WinRecord(0, 0, 0, "");
    std::memset(record.bytes.data() + 9, 'N', 24);
    EXPECT_EQ(ChecksumDetectionName(record), std::string(23, 'N') + ".$0000");
}

} // namespace
} // namespace oxa::engine::bases
