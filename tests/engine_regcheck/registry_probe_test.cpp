// The registry check through the product: a REG1 base compiled with oxabase into a copy of
// the product folder, and `oxaprobe registry` against the offline hives of make_hive.py or a
// REGEDIT4 program store. Every callback line is compared, so a record that must not match
// shows up as an extra line.
#include "engine_library.h"
#include "oxa/platform/registry.h"
#include "product_folder.h"
#include "registry_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace oxa::engine::test {
namespace {

namespace platform = oxa::platform;

// Keeps the callback lines in the order printed and drops the probe's other output, such as the
// closing line, so tests can compare the list exactly.
std::vector<std::string> CallbackLines(const ProbeRun& run) {
    std::vector<std::string> lines;
    for (const auto& line : run.lines)
        if (line.starts_with("registry root=")) lines.push_back(line);
    return lines;
}

// Each test gets its own copy of the product and its own scratch folder, so a base installed by
// one test is not seen by another.
class RegistryProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        // The check must read only what each test names.
        ::unsetenv("OXA_REGISTRY_HIVES");
        ::unsetenv("OXA_REGISTRY_ROOT");
    }

    // Compiles `source` into the product's BASES/ folder.
    void InstallBase(const std::string& source) {
        // The source and the compiled base have fixed names, so a test puts all its records into
        // one call.
        const std::string text = scratch_.path() + "/reg.src";
        platform::test::WriteText(text, source);
        ASSERT_EQ(oxa::test::RunShell(std::string(OXA_OXABASE) + " compile " + text + " -o " +
                                      product_.folder() + "BASES/reg.avb")
                      .status,
                  0);
    }

    // Runs the registry command with the given variables and checks that it ran to its end: the
    // exit code is 0 and the last line is the closing one. An empty list of callbacks then means
    // no matches, not an early stop.
    ProbeRun Probe(const std::map<std::string, std::string>& environment) {
        ProbeRun run = RunProbe({"--dist", product_.folder(), "registry"}, environment);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(run.lines.empty());
        // Calling back() on an empty vector is undefined, and the EXPECT above does not leave the
        // function.
        if (!run.lines.empty()) {
            EXPECT_EQ(run.lines.back(), "registry done");
        }
        return run;
    }

    ProductCopy product_;
    platform::test::ScratchFolder scratch_;
};

TEST_F(RegistryProbe, OfflineHivesReportExactlyTheMatchingRecords) {
    const std::string hives = scratch_.path() + "/hives";
    ASSERT_EQ(
        oxa::test::RunShell(std::string(OXA_PYTHON) + " " + OXA_MAKE_HIVE + " " + hives).status, 0);
    // In the source format %20 stands for a space and %25 for a percent sign, and "" names the
    // default value. Most matching records have a near miss beside them, such as dword:43981,
    // which is the stored 0xABCD, and dword:43982.
    InstallBase("registry Reg/Run.A HKLM Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                "OxaTest sz:c:\\windows\\EVIL.exe\n"
                "registry Reg/Run.Other HKLM Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                "OxaTest sz:c:\\windows\\good.exe\n"
                "registry Reg/Key.A HKLM SOFTWARE\\Microsoft\\Windows%20NT\\CurrentVersion\n"
                "registry Reg/Key.Missing HKLM SOFTWARE\\Oxa\\Nowhere\n"
                "registry Reg/Default.A HKLM Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                "\"\" sz:run%20default\n"
                "registry Reg/Dword.A HKLM SOFTWARE\\Kinds Dword dword:43981\n"
                "registry Reg/Dword.Other HKLM SOFTWARE\\Kinds Dword dword:43982\n"
                "registry Reg/Expand.A HKLM SOFTWARE\\Kinds Expand exists\n"
                "registry Reg/Expand.Text HKLM SOFTWARE\\Kinds Expand sz:%25SystemRoot%25\\x\n"
                "registry Reg/Never.A HKLM SOFTWARE\\Kinds Sz sz2:Hello\n"
                "registry Reg/User.A HKCU Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                "UserRun sz:USER.EXE\n"
                "registry Reg/Hive6 6 Software\\Microsoft\\Windows\\CurrentVersion\\Run\n");
    const ProbeRun run = Probe({{"OXA_REGISTRY_HIVES", hives}});
    // Lines come in the order of the source. A key-only record and one for the default value both
    // print an empty value, and the key appears as the source spells it, with %20 already turned
    // into a space.
    const std::vector<std::string> expected{
        "registry root=3 key=Software\\Microsoft\\Windows\\CurrentVersion\\Run value=OxaTest "
        "code=2 virus=Reg/Run.A",
        "registry root=3 key=SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion value= code=2 "
        "virus=Reg/Key.A",
        "registry root=3 key=Software\\Microsoft\\Windows\\CurrentVersion\\Run value= code=2 "
        "virus=Reg/Default.A",
        "registry root=3 key=SOFTWARE\\Kinds value=Dword code=2 virus=Reg/Dword.A",
        "registry root=3 key=SOFTWARE\\Kinds value=Expand code=2 virus=Reg/Expand.A",
        "registry root=2 key=Software\\Microsoft\\Windows\\CurrentVersion\\Run value=UserRun "
        "code=2 virus=Reg/User.A",
    };
    EXPECT_EQ(CallbackLines(run), expected);
}

TEST_F(RegistryProbe, Regedit4StoreWhenNoHivesAreNamed) {
    const std::string store = scratch_.path() + "/store";
    {
        // The store is written and closed in its own scope before the probe, a separate process,
        // opens the same folder.
        auto registry = platform::Registry::OpenTextStore(store);
        ASSERT_TRUE(registry) << registry.error().message;
        auto key =
            registry->CreateKey(platform::RegistryHive::LocalMachine, u"Software\\Oxa\\Startup");
        ASSERT_TRUE(key) << key.error().message;
        ASSERT_TRUE(key->SetString(u"Loader", u"C:\\Temp\\loader.exe"));
        ASSERT_TRUE(key->SetDword(u"Enabled", 1));
    }
    // Enabled is stored as 1, so the record asking for 0 must stay silent although key and value
    // exist. The last record has the right path in the wrong hive.
    InstallBase("registry Reg/Store.Key HKLM Software\\Oxa\\Startup\n"
                "registry Reg/Store.Loader HKLM Software\\Oxa\\Startup Loader "
                "sz:c:\\temp\\LOADER.EXE\n"
                "registry Reg/Store.Enabled HKLM Software\\Oxa\\Startup Enabled dword:1\n"
                "registry Reg/Store.Disabled HKLM Software\\Oxa\\Startup Enabled dword:0\n"
                "registry Reg/Store.OtherHive HKCU Software\\Oxa\\Startup\n");
    const ProbeRun run = Probe({{"OXA_REGISTRY_ROOT", store}});
    const std::vector<std::string> expected{
        "registry root=3 key=Software\\Oxa\\Startup value= code=2 virus=Reg/Store.Key",
        "registry root=3 key=Software\\Oxa\\Startup value=Loader code=2 virus=Reg/Store.Loader",
        "registry root=3 key=Software\\Oxa\\Startup value=Enabled code=2 virus=Reg/Store.Enabled",
    };
    EXPECT_EQ(CallbackLines(run), expected);
}

// The test installs no base and writes nothing to the store folder. The probe must still finish
// normally, which Probe checks, and make no callback.
TEST_F(RegistryProbe, NoRegistryRecordsNoCalls) {
    const std::string store = scratch_.path() + "/store";
    const ProbeRun run = Probe({{"OXA_REGISTRY_ROOT", store}});
    EXPECT_TRUE(CallbackLines(run).empty());
}

} // namespace
} // namespace oxa::engine::test

namespace oxa::engine::test {
namespace {

// One callback as received. Key and value are optional so that a null pointer stays distinct from
// an empty string, a difference the probe's printed lines do not show.
struct Call {
    std::int32_t handle, root;
    std::optional<std::string> key, value;
    std::int32_t result;
    std::string name;
    bool operator==(const Call&) const = default;
};
// At namespace scope because the callback is a plain function without a context argument. Tests
// clear it before each phase they examine.
std::vector<Call> calls; // what RecordCall received, in order

std::int32_t RecordCall(std::int32_t handle, std::int32_t root, const char* keyName,
                        const char* valueName, std::int32_t result, const char* virusName) {
    // Building a std::string from a null pointer is not allowed, so null becomes nullopt first.
    // The virus name is converted directly and therefore must not be null.
    auto text = [](const char* p) { return p ? std::optional<std::string>(p) : std::nullopt; };
    calls.push_back({handle, root, text(keyName), text(valueName), result, virusName});
    return 0;
}

// AVEScanRegistry in process: which handles it serves, and the nil value names at the
// callback's boundary.
TEST_F(RegistryProbe, ExportServesHandlesInUseOnly) {
    const std::string store = scratch_.path() + "/store";
    {
        auto registry = platform::Registry::OpenTextStore(store);
        ASSERT_TRUE(registry);
        auto key = registry->CreateKey(platform::RegistryHive::CurrentUser, u"Software\\Oxa");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(u"", u"default"));
    }
    InstallBase("registry Reg/Key HKCU Software\\Oxa\n"
                "registry Reg/Default HKCU Software\\Oxa \"\" sz:DEFAULT\n");
    ::setenv("OXA_REGISTRY_ROOT", store.c_str(), 1);
    // The engine runs inside this process, so the store is named through the process's own
    // environment before the library is loaded and initialised.
    auto engine = probe::EngineLibrary::Load(product_.folder());
    ASSERT_TRUE(engine) << engine.error();
    const std::string bases = product_.folder() + "BASES/";
    TEngineInfo info{};
    // Two instances on the same bases: the first has a callback, the second has none. The handles
    // are asserted to be 1 and 2 because the list of unused handles and the expected calls below
    // depend on those numbers.
    const std::int32_t first = engine->init(product_.folder().c_str(), bases.c_str(), 0, nullptr,
                                            &RecordCall, nullptr, &info);
    const std::int32_t silent =
        engine->init(product_.folder().c_str(), bases.c_str(), 0, nullptr, nullptr, nullptr, &info);
    ASSERT_EQ(first, 1);
    ASSERT_EQ(silent, 2);

    calls.clear();
    // Handle 3 has not been given out, the other numbers are invalid or unused, and silent is in
    // use but has nobody to call. Each must return 0 without a callback.
    for (std::int32_t handle : {0, 3, 64, 65, -1, silent})
        EXPECT_EQ(engine->scanRegistry(handle, 0), 0);
    EXPECT_TRUE(calls.empty()) << "no call for a free, invalid or callback-less handle";

    engine->scanRegistry(first, 0);
    // Both records expect a null value name: one has no value at all, the other names the default
    // value. The fields are handle 1, root 2 for the current user, key, value, result 2 and name.
    const std::vector<Call> expected{
        {1, 2, "Software\\Oxa", std::nullopt, 2, "Reg/Key"},
        {1, 2, "Software\\Oxa", std::nullopt, 2, "Reg/Default"},
    };
    EXPECT_EQ(calls, expected);

    // Emptied again, as the calls of the first scan would otherwise hide whether the released
    // handle still reports.
    calls.clear();
    EXPECT_EQ(engine->unLoad(first), OXA_UNLOAD_DONE);
    engine->scanRegistry(first, 0);
    EXPECT_TRUE(calls.empty()) << "a released handle is ignored";
    EXPECT_EQ(engine->unLoad(silent), OXA_UNLOAD_DONE);
    ::unsetenv("OXA_REGISTRY_ROOT");
}

} // namespace
} // namespace oxa::engine::test
