/*
 * Exercises the settings layer of the GUI through real storage: an INI file in a scratch folder, a
 * text-backed registry store, a small update index and an appended log. The tests for the INI file
 * share a fixture that pairs a scratch folder with a SettingsFile pointing at it; they save, then
 * inspect the result by loading it again, by running crudini or by reading raw bytes. Handwritten
 * files cover input the savers would not produce. The start-up test joins these sources in one
 * call, and its results depend on which of them exist and on whether the engine is loaded.
 */
#include "core/settings.h"
#include "oxa/platform/registry.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace oxa::gui {
namespace {

using oxa::test::RunTool;
using oxa::test::ScratchFolder;

// Binary mode keeps CR LF pairs as stored, which the line-end checks depend on. A file that can't
// be opened yields an empty string, not a failure.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The value an independent reader finds, without its line end.
std::string Crudini(const std::string& file, const std::string& section, const std::string& key) {
    // A second INI parser catches mistakes that saving and loading with the same code would cancel
    // out. A non-zero exit is a non-fatal failure, so a loop over many keys still reports the
    // rest.
    auto run = RunTool({"crudini", "--get", file, section, key});
    EXPECT_EQ(run.status, 0) << section << "/" << key;
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r'))
        run.output.pop_back();
    return run.output;
}

// GoogleTest builds a new fixture for each test, so no settings file carries over from one to the
// next.
class SettingsFileTest : public ::testing::Test {
  protected:
    // Must stay declared before file: members are initialised in declaration order, and file takes
    // its path from this folder.
    ScratchFolder folder{"gui-settings"};
    SettingsFile file{folder.path()};
};

TEST_F(SettingsFileTest, FixedScanKinds) {
    const ScanParams quick = QuickScanParams();
    EXPECT_TRUE(quick.checkBootSectors && quick.checkMemory && quick.checkStartUp);
    EXPECT_EQ(quick.fileTypes, 1);
    EXPECT_FALSE(quick.checkArchives || quick.checkMailbases || quick.checkInstallers ||
                 quick.checkContainers || quick.useHeuristic || quick.showOk);
    EXPECT_EQ(quick.heurLevel, 1);
    EXPECT_EQ(quick.actionForInfected, 1);

    // Building the expected value from a copy and comparing whole structs also covers the fields
    // not named here: critical may differ from quick in these three and nowhere else.
    ScanParams critical = quick;
    critical.fileTypes = 2;
    critical.useHeuristic = true;
    critical.heurLevel = 2;
    EXPECT_EQ(CriticalScanParams(), critical);

    const ScanParams full = FullScanParams();
    EXPECT_EQ(full.fileTypes, 0);
    EXPECT_TRUE(full.checkArchives && full.checkMailbases && full.checkInstallers &&
                full.checkContainers && full.useHeuristic);
    EXPECT_EQ(full.maxSize, 256);
    EXPECT_EQ(full.maxInclude, 16);
    EXPECT_EQ(full.heurLevel, 2);
    EXPECT_EQ(full.fileExtList, "");

    // Same technique: the defaults are the full scan with four fields changed, so maxSize 256 and
    // maxInclude 16 are expected here too.
    ScanParams defaults = full;
    defaults.fileTypes = 1;
    defaults.fileExtList = "exe, com, dll";
    defaults.useHeuristic = false;
    defaults.heurLevel = 1;
    EXPECT_EQ(DefaultScanParams(), defaults);
}

TEST_F(SettingsFileTest, WithoutAFileEverythingKeepsItsDefaults) {
    EXPECT_EQ(file.LoadScanParams(), DefaultScanParams());
    EXPECT_EQ(file.LoadUpdateParams(), UpdateParams{});
    ProgramOptions options; // the start values: English, statistics on, reports off
    file.LoadProgramOptions(options);
    EXPECT_EQ(options, (ProgramOptions{0, true, false}));
    EXPECT_EQ(file.LoadLastUpdate(), "");
}

// The defaults written into a fresh folder, read back key by key by crudini.
TEST_F(SettingsFileTest, DefaultsReadBackByAnIndependentReader) {
    // The order of these four saves matters: each adds its own sections to the file, and the
    // section order checked further down follows from it.
    ASSERT_TRUE(file.SaveUpdateParams(UpdateParams{}));
    ASSERT_TRUE(file.SaveScanParams(DefaultScanParams()));
    ASSERT_TRUE(file.SaveProgramOptions(ProgramOptions{}));
    ASSERT_TRUE(file.SaveLastUpdate("2008:06:19:22:05"));
    const std::string path = file.path();
    EXPECT_EQ(path, folder / "KVFree.INI");

    struct Expected {
        const char* section;
        const char* key;
        const char* value;
    };
    const Expected keys[] = {
        {"Update params", "UseProxy", "0"},
        {"Update params", "ProxyServer", "192.168.0.1"},
        {"Update params", "ProxyPort", "3128"},
        {"Update params", "ProxyAutentification", "0"},
        {"Update params", "ProxyLogin", ""},
        {"Update params", "ProxyPassword", ""},
        {"Update params", "CheckForUpdates", "1"},
        {"Objects", "CheckBOOTSectors", "1"},
        {"Objects", "CheckMemory", "1"},
        {"Objects", "CheckStartUp", "1"},
        {"Objects", "FileTypes", "1"},
        {"Objects", "FileExtList", "exe, com, dll"},
        {"Archives", "CheckArchives", "1"},
        {"Archives", "MaxSize", "256"},
        {"Archives", "MaxInclude", "16"},
        {"Archives", "CheckMailbases", "1"},
        {"Archives", "CheckInstallers", "1"},
        {"Archives", "CheckContainers", "1"},
        {"Action", "ActionForInfected", "1"},
        {"Action", "DelArchives", "0"},
        {"Scaning", "ShowOk", "0"},
        {"Scaning", "UseHeuristic", "0"},
        {"Scaning", "HeurLevel", "1"},
        {"Scaning", "UseExtBases", "0"},
        {"Options", "Language", "0"},
        {"Options", "SendStatToServer", "1"},
        {"Options", "CreateReport", "0"},
        {"Status", "LastUpdate", "2008:06:19:22:05"},
    };
    // Comparing stored text, not parsed values, fixes the format: booleans are written as 0 or 1,
    // and an empty string still gets its key.
    for (const auto& k : keys)
        EXPECT_EQ(Crudini(path, k.section, k.key), k.value) << k.key;

    // Sections and keys in the order of writing, CR LF line ends.
    const std::string text = ReadText(path);
    EXPECT_TRUE(text.starts_with("[Update params]\r\nUseProxy=0\r\nProxyServer=192.168.0.1\r\n"));
    // A section that is absent gives npos, the largest value, so it fails wherever it stands on
    // the left of a comparison. Status never does, but its key has already been read through
    // crudini.
    EXPECT_LT(text.find("[Objects]"), text.find("[Archives]"));
    EXPECT_LT(text.find("[Archives]"), text.find("[Action]"));
    EXPECT_LT(text.find("[Action]"), text.find("[Scaning]"));
    EXPECT_LT(text.find("[Scaning]"), text.find("[Options]"));
    EXPECT_LT(text.find("[Options]"), text.find("[Status]"));
    // Checks the first line break: "[Update params]" has 15 characters, so CR is at 15 and LF at
    // 16. A bare LF there would be found before the first CR LF pair and break the equality.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // The file can hold the proxy password, so it has to be readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(SettingsFileTest, EverySettingRoundTrips) {
    ScanParams scan;
    scan.checkMemory = true;
    scan.fileTypes = 3;
    // Outer blanks, a semicolon and quotes all mean something to common INI parsers; they must
    // come back as part of the value. The password below adds an equals sign and a hash for the
    // same reason.
    scan.fileExtList = " exe ; \"scr\" ";
    // Numbers are stored without range checks: a negative size survives, as do the largest 32-bit
    // int below and the largest 16-bit port.
    scan.maxSize = -5;
    scan.maxInclude = 2147483647;
    scan.actionForInfected = 4;
    scan.heurLevel = 2;
    scan.useExtBases = true;
    UpdateParams update{true, "proxy.example", 65535, true, "user", "p=ss ;#\"x\"", false};
    ProgramOptions options{1, false, true};
    ASSERT_TRUE(file.SaveScanParams(scan));
    ASSERT_TRUE(file.SaveUpdateParams(update));
    ASSERT_TRUE(file.SaveProgramOptions(options));
    EXPECT_EQ(file.LoadScanParams(), scan);
    EXPECT_EQ(file.LoadUpdateParams(), update);
    // Starts as {0, true, false}, the opposite of the saved options in each field, so a key that
    // failed to load would show up.
    ProgramOptions loaded;
    file.LoadProgramOptions(loaded);
    EXPECT_EQ(loaded, options);
}

// A cleared extension box is saved and loaded as empty; the default list comes back only
// through the dialog's reset.
TEST_F(SettingsFileTest, ClearedExtensionListStaysEmpty) {
    // The defaults hold "exe, com, dll", and a missing key would bring that list back. An empty
    // result therefore proves that a key with an empty value is told apart from no key.
    ScanParams scan = DefaultScanParams();
    scan.fileExtList.clear();
    ASSERT_TRUE(file.SaveScanParams(scan));
    EXPECT_EQ(file.LoadScanParams().fileExtList, "");
}

TEST_F(SettingsFileTest, CreateReportWithAndWithoutTheFile) {
    // Differs from the file defaults {0, true, true} in all three fields, so the next two loads
    // can tell "left alone" from "reset".
    ProgramOptions options{1, false, false};
    file.LoadProgramOptions(options); // no file: unchanged
    EXPECT_EQ(options, (ProgramOptions{1, false, false}));

    folder.File("KVFree.INI", "[Objects]\r\nFileTypes=0\r\n");
    file.LoadProgramOptions(options); // a file without the keys: their file defaults
    EXPECT_EQ(options, (ProgramOptions{0, true, true}));

    // Keys are found by name, not position: Language comes second here. SendStatToServer is absent
    // and falls back to true.
    folder.File("KVFree.INI", "[Options]\r\nCreateReport=0\r\nLanguage=1\r\n");
    file.LoadProgramOptions(options);
    EXPECT_EQ(options, (ProgramOptions{1, true, false}));

    // A saved false has to be written out as 0. If the key were left out, the next load would find
    // a file without it and turn reports on.
    ASSERT_TRUE(file.SaveProgramOptions(ProgramOptions{}));
    EXPECT_EQ(Crudini(file.path(), "Options", "CreateReport"), "0");
}

// One stored text is fed to a boolean key and a port key at once, with the result expected from
// each.
struct ValueCase {
    const char* stored;
    bool useProxy;
    std::uint16_t port;
};

// Booleans are any non-zero number; the port keeps the low 16 bits of a 32-bit number; a
// text that is no number leaves the field as it was.
TEST_F(SettingsFileTest, NumbersAndBooleansAsStored) {
    // Worked values: 70000 - 65536 = 4464, and -1 has its low 16 bits all set, giving 65535.
    // Blanks around a number and a single sign are accepted. Trailing letters, a double sign, a
    // hex prefix or 4294967296, which is 2^32 and needs 33 bits, reject the whole text, leaving
    // false and 3128.
    const ValueCase cases[] = {
        {"70000", true, 4464},
        {"1", true, 1},
        {"0", false, 0},
        {"-1", true, 65535},
        {" 2 ", true, 2},
        {"+3", true, 3},
        {"yes", false, 3128},
        {"", false, 3128},
        {"12abc", false, 3128},
        {"+-1", false, 3128},
        {"4294967296", false, 3128},
        {"0x10", false, 3128},
    };
    for (const auto& c : cases) {
        folder.File("KVFree.INI", std::string("[Update params]\nUseProxy=") + c.stored +
                                      "\nProxyPort=" + c.stored + "\n");
        // Each load returns a fresh struct that starts from the defaults, so a rejected text can't
        // show the previous case's port.
        const UpdateParams params = file.LoadUpdateParams();
        EXPECT_EQ(params.useProxy, c.useProxy) << c.stored;
        EXPECT_EQ(params.proxyPort, c.port) << c.stored;
    }
}

TEST_F(SettingsFileTest, MissingKeysKeepTheirDefaults) {
    folder.File("KVFree.INI", "[Archives]\nMaxSize=10\n[Scaning]\nShowOk=1\n");
    ScanParams expected = DefaultScanParams();
    expected.maxSize = 10;
    expected.showOk = true;
    EXPECT_EQ(file.LoadScanParams(), expected);
    EXPECT_EQ(file.LoadUpdateParams(), UpdateParams{});
}

// A file edited by hand: LF line ends, comments, a foreign section, keys in another case.
// Saving rewrites our keys in place and keeps every other line.
TEST_F(SettingsFileTest, SavingKeepsForeignLinesAndComments) {
    folder.File("KVFree.INI", "; kept\n"
                              "[Objects]\n"
                              "checkmemory = 0\n"
                              "# also kept\n"
                              "[Mine]\n"
                              "Colour=blue\n");
    ::chmod(file.path().c_str(), 0644);
    ASSERT_TRUE(file.SaveScanParams(FullScanParams()));
    const std::string text = ReadText(file.path());
    // The existing key keeps its own spelling but loses the blanks around the equals sign. Keys
    // the section lacked are added after it, and the untouched lines are rewritten with CR LF as
    // well.
    EXPECT_TRUE(text.starts_with("; kept\r\n[Objects]\r\ncheckmemory=1\r\nCheckBOOTSectors=1\r\n"))
        << text;
    // The three lines must still be adjacent: new Objects keys go in before the trailing comment,
    // not between it and the next section.
    EXPECT_NE(text.find("# also kept\r\n[Mine]\r\nColour=blue\r\n"), std::string::npos) << text;
    EXPECT_EQ(Crudini(file.path(), "Mine", "Colour"), "blue");
    EXPECT_EQ(Crudini(file.path(), "Objects", "checkmemory"), "1");
    EXPECT_EQ(Crudini(file.path(), "Archives", "MaxSize"), "256");
    EXPECT_EQ(file.LoadScanParams(), FullScanParams());
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    // The file was set to 0644 before the save, so this shows that saving narrows the mode of an
    // existing file too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Nothing left behind from the replacement.
    std::size_t entries = 0;
    // One entry is the settings file itself; a leftover temporary file would make it two.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

// A settings file too large to be ours is neither parsed nor overwritten.
TEST_F(SettingsFileTest, UnreadableFileIsNeverOverwritten) {
    // The filler is a valid comment line of 1048576 semicolons, so size is the one reason to
    // refuse the file. Had it been parsed, ProxyPort would load as 1 instead of 3128.
    const std::string huge = "[Update params]\nProxyPort=1\n" + std::string(1u << 20, ';');
    folder.File("KVFree.INI", huge);
    EXPECT_EQ(file.LoadUpdateParams(), UpdateParams{});
    EXPECT_FALSE(file.SaveUpdateParams(UpdateParams{}));
    EXPECT_EQ(ReadText(file.path()), huge);
}

TEST_F(SettingsFileTest, LastUpdateText) {
    ASSERT_TRUE(file.SaveLastUpdate("2008:06:19:22:05"));
    EXPECT_EQ(file.LoadLastUpdate(), "2008:06:19:22:05");
    // Text to date and back must give the same text, so the conversion loses nothing down to the
    // minute. A text that lacks the hour and minute converts to 0 below.
    EXPECT_EQ(DateToSettingText(SettingTextToDate(file.LoadLastUpdate())), "2008:06:19:22:05");
    folder.File("KVFree.INI", "[Status]\nLastUpdate=2008:06:19\n");
    EXPECT_EQ(SettingTextToDate(file.LoadLastUpdate()), 0);
}

TEST(SettingsRegistry, LastScanInstallFolderAndCountry) {
    ScratchFolder store{"gui-registry"};
    auto registry = platform::Registry::OpenTextStore(store.path());
    ASSERT_TRUE(registry);

    LastScan scan{"unchanged", 7};
    LoadLastScan(*registry, scan); // no key: both unchanged
    EXPECT_EQ(scan.dateText, "unchanged");
    EXPECT_EQ(scan.result, 7);

    ASSERT_TRUE(SaveLastScan(*registry, LastScan{"2026:12:13:02:45", 3}));
    LastScan loaded;
    LoadLastScan(*registry, loaded);
    EXPECT_EQ(loaded.dateText, "2026:12:13:02:45");
    EXPECT_EQ(loaded.result, 3);
    // Reading through the registry directly pins the hive, path and value name, which a matching
    // save and load could both get wrong unnoticed.
    const auto key =
        registry->OpenKey(platform::RegistryHive::CurrentUser, u"Software\\fendrel\\FENDREL FREE");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadDword(u"LastScanResult"), 3u);

    ASSERT_TRUE(SaveInstallFolder(*registry, "/opt/oxa/"));
    // The install folder belongs to the machine hive, while the last scan is kept per user.
    const auto install =
        registry->OpenKey(platform::RegistryHive::LocalMachine, u"Software\\Fendrel\\Fendrel Free");
    ASSERT_TRUE(install);
    EXPECT_EQ(install->ReadString(u"InstallFolder"), u"/opt/oxa/");

    // Before the keys exist, the country falls back to 0, while the theme has a separate "not
    // known" state.
    EXPECT_EQ(ReadCountryCode(*registry), 0);
    EXPECT_EQ(ReadThemeActive(*registry), std::nullopt);
    const auto geo = registry->CreateKey(platform::RegistryHive::CurrentUser,
                                         u"Control Panel\\International\\Geo");
    ASSERT_TRUE(geo);
    // Only a complete, non-negative number that fits counts: "7a" is not read as 7, and the last
    // text exceeds 32 bits. The same value is overwritten on each pass, so ReadCountryCode must
    // read the store anew.
    for (const auto& [stored, code] :
         {std::pair{u"203", 203}, std::pair{u"", 0}, std::pair{u"7a", 0}, std::pair{u"-5", 0},
          std::pair{u"99999999999", 0}}) {
        ASSERT_TRUE(geo->SetString(u"Nation", stored));
        EXPECT_EQ(ReadCountryCode(*registry), code);
    }
}

TEST(SettingsStartUp, LoadsEverythingInOrder) {
    ScratchFolder program{"gui-startup"};
    ScratchFolder store{"gui-registry"};
    program.File("KVFree.INI", "[Options]\nLanguage=1\n[Scaning]\nShowOk=1\n"
                               "[Update params]\nProxyPort=8080\n"
                               "[Status]\nLastUpdate=2008:06:19:22:05\n");
    program.File("updindex.dat", "[Ver]\r\n2008:06:18:10:00\r\n");
    auto registry = platform::Registry::OpenTextStore(store.path());
    ASSERT_TRUE(registry);
    ASSERT_TRUE(SaveLastScan(*registry, LastScan{"2026:12:13:02:45", 3}));

    // Both passes read the same files and registry. Without the engine the two dates about updates
    // and bases stay 0, although the files contain them; options, scan settings and the last scan
    // load regardless.
    for (const bool engineLoaded : {true, false}) {
        Settings settings;
        settings.programFolder = program.path();
        LoadAtStartUp(settings, &*registry, engineLoaded);
        // Language comes from the file and the other two from the defaults for missing keys, hence
        // CreateReport is true. The first start below has no file and gets false.
        EXPECT_EQ(settings.options, (ProgramOptions{1, true, true}));
        EXPECT_TRUE(settings.userScanParams.showOk);
        EXPECT_EQ(settings.userScanParams.fileExtList, "exe, com, dll");
        EXPECT_EQ(settings.updateParams.proxyPort, 8080);
        EXPECT_EQ(DateToSettingText(settings.status.lastScanDate), "2026:12:13:02:45");
        EXPECT_EQ(settings.status.lastScanResult, 3);
        EXPECT_EQ(settings.status.lastUpdate,
                  engineLoaded ? SettingTextToDate("2008:06:19:22:05") : 0);
        EXPECT_EQ(settings.status.basesDate,
                  engineLoaded ? SettingTextToDate("2008:06:18:10:00") : 0);
    }

    // A first start: no file, no registry store.
    ScratchFolder empty{"gui-startup"};
    Settings first;
    first.programFolder = empty.path();
    // The registry is passed as a pointer because null is allowed: the last scan date then stays
    // 0. The engine counts as loaded here, so the bases date is 0 because the index is missing.
    LoadAtStartUp(first, nullptr, true);
    EXPECT_EQ(first.options, (ProgramOptions{0, true, false}));
    EXPECT_EQ(first.userScanParams, DefaultScanParams());
    EXPECT_EQ(first.status.lastScanDate, 0);
    EXPECT_EQ(first.status.basesDate, 0);
}

struct BasesDateCase {
    const char* name;
    std::string contents;
    std::string expected;
};

TEST(BasesDate, ReadFromTheUpdateIndex) {
    // The first line must be exactly [Ver], with no other case and no trailing blank, and the
    // second exactly 16 characters, the length of "2008:06:19:22:05". Either line end works, and
    // the last may be absent. An overlong line is rejected, not cut down to a date that would fit.
    const BasesDateCase cases[] = {
        {"crlf", "[Ver]\r\n2008:06:19:22:05\r\n[Files]\r\n", "2008:06:19:22:05"},
        {"lf", "[Ver]\n2008:06:19:22:05\n", "2008:06:19:22:05"},
        {"no_final_newline", "[Ver]\n2008:06:19:22:05", "2008:06:19:22:05"},
        {"fifteen_characters", "[Ver]\r\n2008:6:19:22:05\r\n", ""},
        {"seventeen_characters", "[Ver]\r\n2008:06:19:22:05x\r\n", ""},
        {"header_case", "[ver]\r\n2008:06:19:22:05\r\n", ""},
        {"header_blank", "[Ver] \r\n2008:06:19:22:05\r\n", ""},
        {"header_only", "[Ver]\r\n", ""},
        {"empty", "", ""},
        {"long_first_line", std::string(300, '[') + "\n2008:06:19:22:05\n", ""},
        {"long_second_line", "[Ver]\n2008:06:19:22:05" + std::string(300, ' '), ""},
    };
    for (const auto& c : cases) {
        ScratchFolder folder{"gui-bases-date"};
        folder.File("updindex.dat", c.contents);
        EXPECT_EQ(ReadBasesDate(folder.path()), c.expected) << c.name;
    }
    ScratchFolder empty{"gui-bases-date"};
    EXPECT_EQ(ReadBasesDate(empty.path()), "");
    // Opening a FIFO for reading normally blocks until a writer appears. No writer ever comes
    // here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((empty / "updindex.dat").c_str(), 0600), 0);
    EXPECT_EQ(ReadBasesDate(empty.path()), ""); // refused, not waited on
}

TEST(AppendLine, EachLineEndsInCrLfAndFailuresAreSwallowed) {
    ScratchFolder folder{"gui-append"};
    const std::string path = folder / "log.txt";
    // The first call also creates the file; later calls add to its end. An empty text still
    // produces a line, seen as the doubled CR LF in the expected contents.
    AppendLineToFile(path, "first");
    AppendLineToFile(path, "");
    AppendLineToFile(path, "third");
    EXPECT_EQ(ReadText(path), "first\r\n\r\nthird\r\n");

    // The call has no result to test, so the checks look at the disk: the missing folder must not
    // be created as a side effect.
    AppendLineToFile(folder / "missing/log.txt", "lost"); // no folder: the line is lost
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // A symlink planted in the report's place is not followed.
    const std::string target = folder.File("target.txt", "");
    std::filesystem::create_symlink(target, folder / "link.txt");
    // The target exists and is empty beforehand, so any text in it afterwards would have come
    // through the link.
    AppendLineToFile(folder / "link.txt", "redirected");
    EXPECT_EQ(ReadText(target), "");
}

} // namespace
} // namespace oxa::gui
