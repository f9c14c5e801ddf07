/*
 * Checks the reading of an update index and the decisions drawn from it. The index text is split
 * into sections, and its Cmp lines become entries with a kind, a name, a size and a CRC. Comparing
 * those entries with a program folder marks each one and adds up what has to be fetched. The
 * remaining tests cover the helpers around that path: local and remote names, checksums, chunk
 * sizes and the search for obsolete bases.
 */
#include "core/update_index.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

using oxa::test::ScratchFolder;

// A view without a copy, so the text must outlive the call that uses it.
std::span<const std::byte> Bytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// A known header switches sections even without an [End] before it, as [Run], [Inf] and [Reg]
// show. Since "[Other] ignored" neither opens nor closes anything, the eicar line after it still
// lands in cmp. Both CRLF and LF line ends are accepted.
TEST(UpdateIndex, SectionsLinesAndTheReadLimit) {
    const std::string text = "[Ver]\r\n2026:12:10:08:30\r\n[End]\n"
                             "outside any section\n"
                             "[Cmp]\n"
                             "0 oxamotor.so 100 5\n"
                             "abc\n"             // shorter than five: ignored
                             "[Other] ignored\n" // a '[' line that opens nothing
                             "1 BASES\\eicar.avb 68 7\n"
                             "[End]\n"
                             "[Run]\nrun line one\n[Inf]\ninfo line\n[Reg]\nreg line\n";
    const UpdateIndex index = ParseUpdateIndex(text);
    EXPECT_EQ(index.ver, std::vector<std::string>{"2026:12:10:08:30"});
    EXPECT_EQ(index.cmp,
              (std::vector<std::string>{"0 oxamotor.so 100 5", "1 BASES\\eicar.avb 68 7"}));
    EXPECT_EQ(index.run, std::vector<std::string>{"run line one"});
    EXPECT_EQ(index.inf, std::vector<std::string>{"info line"});
    EXPECT_EQ(index.reg, std::vector<std::string>{"reg line"});

    // A line that crosses the 65,536th byte is cut there; what follows is never read.
    std::string big = "[Cmp]\n";
    while (big.size() < kIndexReadLimit - 10)
        big += "1 BASES\\x.avb 1 1\n";
    big += "1 BASES\\beyond-the-limit.avb 1 1\n";
    const UpdateIndex cut = ParseUpdateIndex(big);
    // The last 10 bytes read are "1 BASES\be", so the cut line is kept as an entry instead of
    // being dropped.
    EXPECT_NE(cut.cmp.back().find("BASES\\be"), std::string::npos);
    EXPECT_EQ(cut.cmp.back().find("limit"), std::string::npos);
}

TEST(UpdateIndex, CmpFields) {
    const std::vector<std::string> lines = {
        "0 oxamotor.so 1234 3735928559",
        "1   BASES\\eicar.avb   68   4294967297 extra fields",
        "x name.avb y z",
        "2 fendrelfree",
    };
    // Runs of blanks count as one separator and extra fields are ignored. A number that is missing
    // or unreadable becomes 0. The CRC 4294967297 is 2^32 + 1, which leaves 1.
    const std::vector<CmpEntry> expected = {
        {0, "oxamotor.so", 1234, 3735928559u, FileState::Same},
        {1, "BASES\\eicar.avb", 68, 1u, FileState::Same}, // the low 32 bits of the CRC
        {0, "name.avb", 0, 0, FileState::Same},
        {2, "fendrelfree", 0, 0, FileState::Same},
    };
    EXPECT_EQ(ParseCmpLines(lines), expected);
}

// Both kinds of slash separate components, and the accepted path uses forward slashes. A leading
// slash, a drive prefix, an empty component and a component that is exactly "." or ".." are
// refused, and so is an empty name.
TEST(UpdateIndex, NamesThatCouldLeaveTheProgramFolderAreRefused) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"BASES\\eicar.avb", "BASES/eicar.avb"},
        {"oxamotor.so", "oxamotor.so"},
        {"a/b\\c.avb", "a/b/c.avb"},
        {"..\\..\\etc\\passwd", std::nullopt},
        {"BASES\\..\\..\\x", std::nullopt},
        {"BASES/../x", std::nullopt},
        {"\\etc\\passwd", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"C:\\Windows\\x.dll", std::nullopt},
        {"c:x", std::nullopt},
        {"BASES\\\\x.avb", std::nullopt}, // an empty component
        {"BASES\\", std::nullopt},
        {"./x.avb", std::nullopt},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"...avb", "...avb"}, // dots inside a name are a name
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(IndexNamePath(name), path) << name;
}

TEST(UpdateIndex, Crc32AndChunkSizes) {
    EXPECT_EQ(IndexCrc32(Bytes("123456789")), 0xCBF43926u);
    // Ordinary CRC-32 gives 0 for empty input, so a general routine cannot replace this one
    // without treating that case separately.
    EXPECT_EQ(IndexCrc32({}), 0xFFFFFFFFu);
    // The smallest chunk here is 65,536 bytes. The larger results fit a sixteenth of the size
    // rounded down to a multiple of 16,384: 3,000,000 / 16 is 187,500, and 11 * 16,384 is 180,224.
    const std::pair<std::uint64_t, std::uint64_t> chunks[] = {{100, 65'536},
                                                              {1'048'576, 65'536},
                                                              {3'000'000, 180'224},
                                                              {1'048'577, 65'536},
                                                              {100'000'000, 6'242'304}};
    for (const auto& [size, chunk] : chunks)
        EXPECT_EQ(RangeChunkSize(size), chunk) << size;
    EXPECT_EQ(DownloadItemName(1), "kvf0001.tmp");
    // The number is written as four upper-case hexadecimal digits, padded with zeros.
    EXPECT_EQ(DownloadItemName(0x2AB), "kvf02AB.tmp");
}

TEST(UpdateIndex, CompareMarksPartsAndTotalsAndNeverLooksOutside) {
    ScratchFolder folder{"gui-update-index"};
    std::filesystem::create_directories(folder / "program/BASES");
    folder.File("program/BASES/same.avb", "same bytes");
    folder.File("program/BASES/changed.avb", "old bytes");
    folder.File("program/fendrelfree", "window program");
    folder.File("outside.txt", "secret");
    const std::string program = folder / "program/";
    std::vector<CmpEntry> entries = {
        {1, "BASES\\same.avb", 10, IndexCrc32(Bytes("same bytes"))},
        {1, "BASES\\changed.avb", 9, IndexCrc32(Bytes("new bytes"))},
        {0, "oxamotor.so", 2048, 1},
        {2, "fendrelfree", 14, IndexCrc32(Bytes("window program"))},
        {1, "..\\outside.txt", 6, IndexCrc32(Bytes("secret"))},
        {1, "", 5, 0},
    };
    // The states are written into the entries themselves, while the totals and refused names come
    // back in the result.
    const Comparison comparison = CompareLocalFiles(program, entries);
    EXPECT_EQ(entries[0].state, FileState::Same);
    EXPECT_EQ(entries[1].state, FileState::Different);
    EXPECT_EQ(entries[2].state, FileState::Missing);
    EXPECT_EQ(entries[3].state, FileState::Same);
    EXPECT_EQ(entries[4].state, FileState::Same); // refused, so never fetched
    EXPECT_EQ(comparison.refused, std::vector<std::string>{"..\\outside.txt"});
    // Only the different and the missing file count. The entry with an empty name adds nothing to
    // the total and is not listed as refused either.
    EXPECT_EQ(comparison.total, 9u + 2048u);
    EXPECT_TRUE(comparison.engine && comparison.bases);
    EXPECT_FALSE(comparison.gui);
    // The total of 2,057 bytes is shown as 2 Kb. Only parts with something to fetch are named, so
    // the unchanged window program is left out.
    EXPECT_EQ(AvailabilityText(comparison, 0), "2 Kb (Engine, Bases)");
    EXPECT_EQ(AvailabilityText(Comparison{}, 0), "installed last updates");

    // The remote path keeps the backslash from the index, unlike the local path. The entry's kind
    // picks the folder, and a kind without one, such as 7, gives no path.
    EXPECT_EQ(RemotePath(entries[1]), "OxaMotor/BASES\\changed.avb");
    EXPECT_EQ(RemotePath(entries[3]), "win32free1/fendrelfree");
    EXPECT_EQ(RemotePath(CmpEntry{7, "x"}), std::nullopt);
}

// Names are matched without regard to case or slash direction, so "bases\EICAR.avb" protects
// BASES/eicar.avb. Results keep the spelling on disk, and notes.txt is passed over because its
// extension is not that of a base.
TEST(UpdateIndex, ObsoleteBasesAreThoseNoNameLists) {
    ScratchFolder folder{"gui-update-obsolete"};
    std::filesystem::create_directories(folder / "program/BASES");
    for (const char* name :
         {"BASES/eicar.avb", "BASES/OLD.AVB", "BASES/notes.txt", "main.avl", "gone.avc"})
        folder.File(std::string("program/") + name, "x");
    const std::vector<CmpEntry> entries = {{1, "bases\\EICAR.avb"}, {0, "main.avl"}};
    const std::string program = folder / "program/";
    EXPECT_EQ(ObsoleteBases(program, entries),
              (std::vector<std::string>{program + "BASES/OLD.AVB", program + "gone.avc"}));
}

} // namespace
} // namespace oxa::gui
