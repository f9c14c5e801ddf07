// Start-up from a program folder (stand-in engine, registry store in a scratch folder), the
// edition table, and the headless command-line scan with the real engine and default bases.
#include "core/start_up.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/registry.h"
#include "oxa/platform/text.h"
#include "oxa/test/scratch_folder.h"
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::gui {
namespace {

namespace fs = std::filesystem;
using oxa::test::ScratchFolder;
using test::kEicar;
using test::ReadText;

// Feeds sample Windows versions through WindowsEdition and compares both halves of the result. The
// same major and minor numbers can mean two products, so the third field decides: {6, 0, 1} gives
// Vista with code 16, while {6, 0, 3} gives Server 2008 with code 256.
TEST(StartUp, EditionTable) {
    struct Case {
        WindowsVersion version;
        std::int32_t code;
        std::string name;
    };
    // The service pack text follows the product name and one blank, so an empty pack leaves a
    // trailing blank, as in "Microsoft Windows Vista ". The fourth field doubles the code for XP,
    // Vista and both later servers (16 becomes 32) but leaves Windows 2000 Server at 2. A version
    // that matches no row gives code 0 and a bare "-".
    const Case cases[] = {
        {{5, 0, 1, false, "Service Pack 4"},
         1,
         "Microsoft Windows 2000 Professional Service Pack 4"},
        {{5, 0, 3, false, ""}, 2, "Microsoft Windows 2000 Server "},
        {{5, 0, 2, true, ""}, 2, "Microsoft Windows 2000 Server "},
        {{5, 1, 1, false, "Service Pack 2"}, 4, "Microsoft Windows XP Service Pack 2"},
        {{5, 1, 1, true, ""}, 8, "Microsoft Windows XP x64 "},
        {{6, 0, 1, false, ""}, 16, "Microsoft Windows Vista "},
        {{6, 0, 1, true, "Service Pack 1"}, 32, "Microsoft Windows Vista x64 Service Pack 1"},
        {{5, 2, 3, false, ""}, 64, "Microsoft Windows Server 2003 "},
        {{5, 2, 1, true, ""}, 128, "Microsoft Windows Server 2003 x64 "},
        {{6, 0, 3, false, ""}, 256, "Microsoft Windows Server 2008 "},
        {{6, 0, 3, true, ""}, 512, "Microsoft Windows Server 2008 x64 "},
        {{6, 0, 2, false, ""}, 0, "-"},
        {{6, 1, 1, false, ""}, 0, "-"},
        {{10, 0, 1, true, ""}, 0, "-"},
    };
    for (const Case& c : cases) {
        const Edition edition = WindowsEdition(c.version);
        EXPECT_EQ(edition.code, c.code) << c.name;
        EXPECT_EQ(edition.name, c.name);
    }
}

// Gives each test an empty program folder and its own registry store, so nothing carries over from
// one test to the next.
class StartUpFolder : public ::testing::Test {
  protected:
    ScratchFolder folder{"gui-start-up"};
    // Initialised from folder, so it must stay declared after it. The trailing slash matters
    // because the tests append file names directly, as in program + "oxamotor.so".
    std::string program = folder / "program/";
    // The variable has to point at the scratch registry before a test opens the store or calls
    // StartUp.
    void SetUp() override {
        fs::create_directories(program);
        fs::create_directories(folder / "registry");
        ::setenv("OXA_REGISTRY_ROOT", (folder / "registry").c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable is taken out again before
    // another test runs.
    void TearDown() override { ::unsetenv("OXA_REGISTRY_ROOT"); }
};

TEST_F(StartUpFolder, ReadsTheRegistryWritesTheInstallFolderAndBindsTheEngine) {
    fs::copy_file(TEST_ENGINE_PATH, program + "oxamotor.so");
    {
        // The inner block closes the registry and the key before StartUp opens the same store, so
        // the values below must reach it through the store itself.
        auto registry = platform::Registry::OpenProgramStore();
        ASSERT_TRUE(registry.has_value());
        auto geo = registry->CreateKey(platform::RegistryHive::CurrentUser,
                                       u"\\Control Panel\\International\\Geo");
        ASSERT_TRUE(geo.has_value());
        // Nation is stored as text, while StartUp delivers it as the number 228 in countryCode.
        ASSERT_TRUE(geo->SetString(u"Nation", u"228"));
        ASSERT_TRUE(SaveLastScan(*registry, {"2026:12:01:10:30", 3}));
    }
    const StartUpState state = StartUp(program);
    ASSERT_NE(state.engine, nullptr);
    EXPECT_EQ(state.settings.status.engineVersionText, "0.1.0.16");
    EXPECT_EQ(state.settings.status.recordCount, 3u);
    EXPECT_EQ(state.settings.countryCode, 228);
    // No Windows version is written to the store here, and 0 is also the code EditionTable expects
    // for a version without a row.
    EXPECT_EQ(state.settings.status.osCode, 0);
    EXPECT_EQ(state.settings.status.lastScanResult, 3);
    EXPECT_EQ(DateToSettingText(state.settings.status.lastScanDate), "2026:12:01:10:30");
    ASSERT_TRUE(state.registry.has_value());
    const auto key = state.registry->OpenKey(platform::RegistryHive::LocalMachine, kInstallKey);
    ASSERT_TRUE(key.has_value());
    // value_or turns a missing value into an empty string, so the check fails with a readable
    // mismatch. The stored path keeps its trailing slash.
    EXPECT_EQ(key->ReadString(u"InstallFolder").value_or(u""), platform::Utf8ToUtf16(program));
}

// No engine file is copied here and no Nation value is stored, so a null engine and zero country
// code are normal results of StartUp, not errors.
TEST_F(StartUpFolder, WithoutAnEngineTheProgramStartsWithEmptyStatus) {
    const StartUpState state = StartUp(program);
    EXPECT_EQ(state.engine, nullptr);
    EXPECT_EQ(state.settings.status.engineVersionText, "");
    EXPECT_EQ(state.settings.status.recordCount, 0u);
    EXPECT_EQ(state.settings.status.lastUpdate, 0);
    EXPECT_EQ(state.settings.countryCode, 0);
}

// The headless driver in a copy of the product with the real engine and default bases.
TEST_F(StartUpFolder, CommandLineScanWithTheRealEngineReportsTheDetections) {
    fs::copy(OXA_DIST_DIR, program, fs::copy_options::recursive);
    ScanParams params = DefaultScanParams();
    params.checkMemory = false;
    params.fileTypes = 0; // every file
    params.actionForInfected = 0;
    // Needed for the notes.txt check below, which looks for an "Ok" line for a file without a
    // detection.
    params.showOk = true;
    // The scan runs in a separate process, so the parameters reach it through the settings file
    // and must be saved before the run.
    ASSERT_TRUE(SettingsFile(program).SaveScanParams(params));
    fs::create_directories(folder / "fixture/sub");
    std::ofstream(folder / "fixture/eicar.com") << kEicar;
    std::ofstream(folder / "fixture/sub/notes.txt") << "nothing to see here\n";
    // This sample is present only where the ClamAV test files are installed. The flag is kept so
    // that its report line is expected only when the file was copied.
    const bool haveClam = fs::exists("/usr/share/clamav-testfiles/clam.exe");
    if (haveClam)
        fs::copy_file("/usr/share/clamav-testfiles/clam.exe", folder / "fixture/sub/clam.exe");

    auto run = platform::RunProgram({program + "oxaguiscan", "scan", folder / "fixture"});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->exitCode, 1) << run->out; // something was infected
    const std::string fixture = folder / "fixture/";
    EXPECT_NE(run->out.find(fixture + "eicar.com\t - Infected "), std::string::npos) << run->out;
    EXPECT_NE(run->out.find(fixture + "sub/notes.txt\t - Ok"), std::string::npos) << run->out;
    // The last "report " in the output introduces the path, and 7 is the length of that word with
    // its blank. The loop below strips the line ends that would otherwise become part of the file
    // name.
    const std::size_t at = run->out.rfind("report ");
    ASSERT_NE(at, std::string::npos);
    std::string reportPath = run->out.substr(at + 7);
    while (!reportPath.empty() && reportPath.back() == '\n')
        reportPath.pop_back();
    EXPECT_TRUE(reportPath.starts_with(program + "Reports/kvfscan")) << reportPath;
    const std::string report = ReadText(reportPath);
    EXPECT_NE(report.find(fixture + "eicar.com\t - Infected "), std::string::npos) << report;
    if (haveClam) {
        EXPECT_NE(report.find(fixture + "sub/clam.exe\t - Infected "), std::string::npos) << report;
    }
    EXPECT_NE(report.find(fixture + "sub/notes.txt\t - Ok"), std::string::npos) << report;
}

} // namespace
} // namespace oxa::gui
