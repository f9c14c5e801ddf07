/*
 * Checks how a scan is planned: which places each kind of scan visits, which file names its filter
 * lets through, and which flags, options and action the engine is given. The target tests share an
 * invented machine whose volumes and path lookups are plain data, so the results do not depend on
 * the disks of the computer that runs them. Extension lists are strings of upper-case names
 * between exclamation marks; the tests first check how such a list is chosen or built, then how
 * names are matched against it.
 */
#include "core/scan_plan.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace oxa::gui {
namespace {

using platform::DriveType;
using platform::Volume;

// A machine with a root volume, a second fixed disk, a removable stick and an optical drive.
TargetSources InventedMachine() {
    TargetSources sources;
    sources.volumes = {
        Volume{"/", "/dev/sda1", "", DriveType::Fixed},
        Volume{"/data", "/dev/sdb1", "data", DriveType::Fixed},
        Volume{"/media/stick", "/dev/sdc1", "", DriveType::Removable},
        Volume{"/media/cdrom", "/dev/sr0", "", DriveType::CdRom},
        Volume{"/srv/share", "server:/export", "", DriveType::Remote},
    };
    sources.systemVolume = "/";
    // static, so that the map outlives this function: the callback below is called after the
    // function has returned. The folder is listed with and without its closing slash because the
    // lookup compares whole strings.
    static const std::map<std::string, PathKind> disk = {{"/data/in", PathKind::Folder},
                                                         {"/data/in/", PathKind::Folder},
                                                         {"/data/a.exe", PathKind::File}};
    sources.pathKind = [](const std::string& path) {
        const auto found = disk.find(path);
        return found == disk.end() ? PathKind::Missing : found->second;
    };
    return sources;
}

TEST(ScanTargets, EachKindFromAnInventedMachine) {
    TargetSources sources = InventedMachine();
    // Includes an empty entry, one that already ends in a slash, and "/datalike/bin", which shares
    // only its first letters with the volume "/data".
    sources.programFolders = {"/usr/bin",       "",          "/data/tools", "/datalike/bin",
                              "/srv/share/bin", "/data/opt/"};
    sources.selectedFolders = {"/home/user", "/data/"};
    sources.commandLine = {"scan", "/data/in", "/nowhere", "/data/a.exe"};

    using Targets = std::vector<std::string>;
    // Of the five volumes only the two fixed ones are taken. Quick and full scans visit the same
    // places and differ in their filters, which are tested further down.
    EXPECT_EQ(ScanTargets(ScanKind::Quick, sources), (Targets{"/", "/data/"}));
    EXPECT_EQ(ScanTargets(ScanKind::Full, sources), (Targets{"/", "/data/"}));
    // Folders on the system volume are inside its target already; "/datalike" is not "/data".
    EXPECT_EQ(ScanTargets(ScanKind::CriticalAreas, sources),
              (Targets{"/", "/data/tools/", "/srv/share/bin/", "/data/opt/"}));
    EXPECT_EQ(ScanTargets(ScanKind::Selective, sources), (Targets{"/home/user/", "/data/"}));
    // "scan" is the command, "/nowhere" does not exist and is dropped, and only the folder gets a
    // closing slash.
    EXPECT_EQ(ScanTargets(ScanKind::CommandLine, sources), (Targets{"/data/in/", "/data/a.exe"}));
}

TEST(ScanTargets, CriticalAreasOnOneVolumeIsTheSystemVolumeAlone) {
    TargetSources sources = InventedMachine();
    sources.programFolders = {"/usr/bin", "/opt", "/usr/local/sbin"};
    EXPECT_EQ(ScanTargets(ScanKind::CriticalAreas, sources), std::vector<std::string>{"/"});
}

TEST(ScanTargets, CommandLineNeedsTheWordFirstAndAPath) {
    struct Case {
        std::vector<std::string> line;
        bool scan;
    };
    const Case cases[] = {
        {{"SCAN", "/data/in"}, true},
        {{"scan", "/data/in"}, true},
        {{"/autoscan", "/data/in"}, true}, // the word anywhere in the first parameter
        {{"/data/in", "SCAN"}, false},
        {{"SCAN"}, false},
        {{}, false},
        {{"check", "/data/in"}, false},
    };
    // Both functions are given the same line, so recognising the command and collecting its
    // targets cannot drift apart. "/data/in" is the one existing path in the table, hence one
    // target or none.
    for (const Case& c : cases) {
        TargetSources sources = InventedMachine();
        sources.commandLine = c.line;
        EXPECT_EQ(IsCommandLineScan(c.line), c.scan) << testing::PrintToString(c.line);
        EXPECT_EQ(ScanTargets(ScanKind::CommandLine, sources).size(), c.scan ? 1u : 0u)
            << testing::PrintToString(c.line);
    }
}

TEST(ExtensionFilter, ListsPerKindAndFileTypes) {
    ScanParams params;
    const std::string programs(kProgramExtensions);
    const std::string archives(kArchiveExtensions);
    struct Case {
        ScanKind kind;
        std::int32_t fileTypes;
        bool checkArchives;
        std::string extList;
        ExtensionFilter expected;
    };
    // The quick, critical-areas and full rows ignore fileTypes: 3 with a user list still gives the
    // program list, and 1 still gives all files for a full scan. For the other two kinds fileTypes
    // decides, and checkArchives adds the archive list to the programs. An empty user list or an
    // unknown type such as 7 gives an empty filter, not one that passes everything.
    const Case cases[] = {
        {ScanKind::Quick, 0, true, "", {false, programs}},
        {ScanKind::CriticalAreas, 3, true, "txt", {false, programs}},
        {ScanKind::Full, 1, false, "", {true, "!!"}},
        {ScanKind::Selective, 0, false, "", {true, "!"}},
        {ScanKind::Selective, 1, false, "", {false, programs}},
        {ScanKind::Selective, 2, true, "", {false, programs + archives}},
        {ScanKind::CommandLine, 1, true, "", {false, programs + archives}},
        {ScanKind::CommandLine, 3, true, "exe, com, dll", {false, "!EXE!COM!DLL!"}},
        {ScanKind::CommandLine, 3, false, "", {false, ""}},
        {ScanKind::CommandLine, 7, false, "", {false, ""}},
    };
    for (const Case& c : cases) {
        // params is shared by all rows, so each field that the table varies is set again;
        // otherwise a row would inherit values from the one before.
        params.fileTypes = c.fileTypes;
        params.checkArchives = c.checkArchives;
        params.fileExtList = c.extList;
        EXPECT_EQ(ScanFilter(c.kind, params), c.expected)
            << static_cast<int>(c.kind) << "/" << c.fileTypes;
    }
}

TEST(ExtensionFilter, UserListPieces) {
    // Blanks, commas, semicolons and dots all separate names, and neighbouring names share one
    // mark. Text made of separators alone gives an empty list, not a lone mark.
    const std::pair<std::string, std::string> cases[] = {
        {"exe, com, dll", "!EXE!COM!DLL!"},
        {"exe;com.dll", "!EXE!COM!DLL!"},
        {"  ,,;", ""},
        {"Js", "!JS!"},
        {"", ""},
    };
    for (const auto& [text, list] : cases)
        EXPECT_EQ(UserExtensionList(text), list) << text;
}

TEST(ExtensionFilter, WhichNamesPass) {
    const ExtensionFilter programs{false, std::string(kProgramExtensions)};
    const ExtensionFilter user{false, "!EXE!!"}; // as a user list can never hold "!!", tested raw
    // The flag alone decides here: "a.tar.gz" passes although the list does not name its
    // extension.
    const ExtensionFilter all{true, "!"};
    const ExtensionFilter none{false, ""};
    struct Case {
        std::string name;
        bool program, user, all, none;
    };
    // The name's extension is looked up in upper case between two marks: "setup.exe" asks for
    // "!EXE!", which the user list holds, and "a.tar.gz" asks for "!GZ!", which it does not.
    const Case cases[] = {
        {"/d/setup.EXE", true, true, true, false},
        {"/d/setup.exe", true, true, true, false},
        {"/d/page.shtml", true, false, true, false},
        {"/d/README", false, true, true, false}, // no extension: "!!"
        {"/d/a.tar.gz", false, false, true, false},
        {"/d/ex", false, true, true, false},
        {"/d.exe/notes", false, true, true, false}, // the folder's dot is not the file's
    };
    for (const Case& c : cases) {
        EXPECT_EQ(programs.Passes(c.name), c.program) << c.name;
        EXPECT_EQ(user.Passes(c.name), c.user) << c.name;
        EXPECT_EQ(all.Passes(c.name), c.all) << c.name;
        EXPECT_EQ(none.Passes(c.name), c.none) << c.name;
    }
}

TEST(EngineParameters, FlagsWordByBasesAndHeuristics) {
    struct Case {
        bool extBases, heuristic;
        std::int32_t level;
        std::uint32_t flags;
    };
    // The low byte is set in every row, extended bases add 0xFF00, and heuristic levels 0, 1 and 2
    // add 0x00FF0000, 0x0F000000 and 0xF0000000. With both on at level 2 that makes 0xF000FFFF.
    // The level counts for nothing while the heuristic is off, and an unknown level such as 9 adds
    // no bits.
    const Case cases[] = {
        {false, false, 2, 0x000000FFu}, {true, false, 0, 0x0000FFFFu},
        {false, true, 0, 0x00FF00FFu},  {false, true, 1, 0x0F0000FFu},
        {true, true, 2, 0xF000FFFFu},   {false, true, 9, 0x000000FFu},
    };
    for (const Case& c : cases) {
        ScanParams params;
        params.useExtBases = c.extBases;
        params.useHeuristic = c.heuristic;
        params.heurLevel = c.level;
        EXPECT_EQ(EngineFlagsWord(params), c.flags) << c.extBases << c.heuristic << c.level;
    }
}

TEST(EngineParameters, OptionsRecordBits) {
    // Reads 64 bits at a byte offset. memcpy keeps this valid whatever the member's declared type
    // and alignment.
    const auto field = [](const TScanOptions& options, std::size_t offset) {
        std::int64_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char*>(&options) + offset, sizeof value);
        return static_cast<std::uint64_t>(value);
    };
    ScanParams params;
    TScanOptions none = EngineScanOptions(params);
    EXPECT_EQ(field(none, offsetof(TScanOptions, ArchiveTypes)), 0u);
    EXPECT_EQ(field(none, offsetof(TScanOptions, InstallerTypes)), 0u);
    EXPECT_EQ(field(none, offsetof(TScanOptions, ContainerTypes)), 0u);
    // The first eight bytes must be zero, so a record that is not fully initialised would show
    // here.
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&none);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raw[i], 0) << "reserved byte " << i;

    params.checkArchives = true;
    params.checkMailbases = true;
    TScanOptions some = EngineScanOptions(params);
    EXPECT_EQ(field(some, offsetof(TScanOptions, ArchiveTypes)), ~0ull);
    EXPECT_EQ(field(some, offsetof(TScanOptions, InstallerTypes)), 0u);
    // Two settings share this field without overlapping: mail bases fill the upper 32 bits, and
    // other containers, tested next, the lower 32.
    EXPECT_EQ(field(some, offsetof(TScanOptions, ContainerTypes)), 0xFFFFFFFF00000000ull);
    params.checkMailbases = false;
    params.checkContainers = true;
    params.checkInstallers = true;
    TScanOptions other = EngineScanOptions(params);
    EXPECT_EQ(field(other, offsetof(TScanOptions, ContainerTypes)), 0x00000000FFFFFFFFull);
    EXPECT_EQ(field(other, offsetof(TScanOptions, InstallerTypes)), ~0ull);
    std::int32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const char*>(&other) + offsetof(TScanOptions, Flags),
                sizeof flags);
    EXPECT_EQ(flags, OXA_FLAG_CONTAINER_KIND_IN_NAMES);
}

TEST(EngineParameters, ActionMap) {
    // Choices 2 and 3 give the same engine action, as they differ only in what happens to an
    // incurable file. Values outside 0 to 4 fall back to checking, which changes no file.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, OXA_ACTION_CHECK},  {1, OXA_ACTION_CHECK}, {2, OXA_ACTION_CURE},  {3, OXA_ACTION_CURE},
        {4, OXA_ACTION_DELETE}, {5, OXA_ACTION_CHECK}, {-1, OXA_ACTION_CHECK}};
    for (const auto& [choice, action] : cases)
        EXPECT_EQ(EngineAction(choice), action) << choice;
}

} // namespace
} // namespace oxa::gui
