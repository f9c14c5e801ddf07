// The engine binding against stand-in engines: the full one records what AVEInit and the
// other exports were given; the minimal one lacks every optional export.
#include "oxa/client/engine_binding.h"
#include "test_engine_record.h"
#include "test_support.h"

#include <array>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vector>

namespace oxa::client {
namespace {

using test::TempFolder;

// A client folder deeper than 255 characters, so that no path is cut short on the way.
std::string LongClientFolder(const TempFolder& root, const char* engineFolder) {
    std::string folder = root.path();
    for (int i = 0; i < 6; ++i)
        folder += "/" + std::string(60, static_cast<char>('a' + i));
    test::fs::create_directories(folder);
    test::fs::copy_file(std::string(TEST_ENGINE_DIR) + "/" + engineFolder + "/oxamotor.so",
                        folder + "/oxamotor.so");
    return folder + "/";
}

// The recording engine's own record, through a second reference to the loaded library.
class RecordingLibrary {
  public:
    explicit RecordingLibrary(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~RecordingLibrary() {
        if (handle_) dlclose(handle_);
    }
    RecordingLibrary(const RecordingLibrary&) = delete;
    RecordingLibrary& operator=(const RecordingLibrary&) = delete;
    TestEngineRecord* record() const {
        if (!handle_) return nullptr;
        const auto get =
            reinterpret_cast<TOxaTestEngineRecord>(dlsym(handle_, "OxaTestEngineRecord"));
        return get ? get() : nullptr;
    }

  private:
    void* handle_;
};

struct Seen {
    std::vector<std::u16string> items;
    std::vector<std::string> registryKeys;
};
Seen seen;

int32_t ItemCallback(int32_t, const char16_t* name, int32_t result, const char* virus) {
    seen.items.emplace_back(name);
    EXPECT_EQ(result, OXA_SCAN_INFECTED);
    EXPECT_STREQ(virus, kTestVirusName);
    return 0;
}

int32_t RegistryCallback(int32_t, int32_t root, const char* key, const char* value, int32_t,
                         const char*) {
    EXPECT_EQ(root, OXA_HIVE_LOCAL_MACHINE);
    EXPECT_EQ(value, nullptr);
    seen.registryKeys.emplace_back(key);
    return 0;
}

TEST(EngineBinding, InitGetsTheFoldersCallbacksAndErrorLog) {
    TempFolder root;
    const std::string folder = LongClientFolder(root, "engine_full");
    auto engine = Engine::Load(folder, {ItemCallback, RegistryCallback});
    ASSERT_TRUE(engine.has_value());
    RecordingLibrary library(folder + "oxamotor.so");
    const TestEngineRecord* record = library.record();
    ASSERT_NE(record, nullptr);

    EXPECT_EQ(record->initCalls, 1);
    EXPECT_EQ(record->enginePath, folder);
    EXPECT_EQ(record->basesPath, folder + "BASES/");
    EXPECT_EQ(record->errorLog, folder + "error.log");
    EXPECT_EQ(record->reserved1, 0);
    EXPECT_EQ(record->item, &ItemCallback);
    EXPECT_EQ(record->registry, &RegistryCallback);
    EXPECT_EQ(engine->handle(), kTestEngineHandle);
    EXPECT_EQ(engine->info().Version, static_cast<uint32_t>(OXA_ENGINE_VERSION));
    EXPECT_EQ(engine->info().RecordCount, static_cast<int32_t>(kTestEngineRecords));
}

TEST(EngineBinding, CallsReachTheEngineWithTheirArguments) {
    TempFolder root;
    const std::string folder = LongClientFolder(root, "engine_full");
    seen = {};
    auto engine = Engine::Load(folder, {ItemCallback, RegistryCallback});
    ASSERT_TRUE(engine.has_value());
    RecordingLibrary library(folder + "oxamotor.so");
    TestEngineRecord* record = library.record();
    ASSERT_NE(record, nullptr);

    TScanOptions options{};
    options.ArchiveTypes = 0x7FFF;
    options.Flags = OXA_FLAG_CONTAINER_KIND_IN_NAMES;
    std::array<char, OXA_VIRUS_NAME_SIZE> virus{};
    TScanResult result{};
    const std::u16string name = u"/data/\u043f\u0440\u0438\u043c\u0435\u0440.exe";
    EXPECT_EQ(engine->ScanFile(name, OXA_ACTION_DELETE, -1, options, virus, result),
              OXA_SCAN_INFECTED);
    EXPECT_EQ(record->scanName, name);
    EXPECT_EQ(record->scanAction, OXA_ACTION_DELETE);
    EXPECT_EQ(record->scanReserved, -1);
    EXPECT_EQ(record->scanOptions.ArchiveTypes, 0x7FFF);
    EXPECT_EQ(record->scanOptions.Flags, OXA_FLAG_CONTAINER_KIND_IN_NAMES);
    EXPECT_STREQ(virus.data(), kTestVirusName);
    EXPECT_EQ(result.ObjectsScanned, 2);
    EXPECT_EQ(result.ContainerScanned, 1);
    EXPECT_EQ(seen.items, std::vector<std::u16string>{kTestItemName});

    EXPECT_TRUE(engine->ScanRegistry());
    EXPECT_EQ(seen.registryKeys, std::vector<std::string>{"Software\\Run"});

    EXPECT_TRUE(engine->Break());
    EXPECT_EQ(record->breakCalls, 1);
    EXPECT_EQ(record->breakHandle, kTestEngineHandle);

    std::vector<std::string> names;
    EXPECT_TRUE(engine->VirList(&names, [](void* user, const char* entry) -> int32_t {
        auto* list = static_cast<std::vector<std::string>*>(user);
        list->emplace_back(entry);
        return list->size() == 2 ? 1 : 0; // stop after the second name
    }));
    EXPECT_EQ(names, (std::vector<std::string>{kTestVirList[0], kTestVirList[1]}));
}

TEST(EngineBinding, DestructionReleasesTheHandleOnce) {
    TempFolder root;
    const std::string folder = LongClientFolder(root, "engine_full");
    std::optional<RecordingLibrary> library;
    {
        auto engine = Engine::Load(folder, {});
        ASSERT_TRUE(engine.has_value());
        library.emplace(folder + "oxamotor.so");
        EXPECT_EQ(engine->UnLoad(), OXA_UNLOAD_DONE);
        EXPECT_EQ(engine->UnLoad(), OXA_UNLOAD_NOT_IN_USE); // already released
    }
    ASSERT_NE(library->record(), nullptr);
    EXPECT_EQ(library->record()->unloadCalls, 1);
    EXPECT_EQ(library->record()->unloadHandle, kTestEngineHandle);

    library.reset();
    auto engine = Engine::Load(folder, {});
    ASSERT_TRUE(engine.has_value());
    const std::string path = folder + "oxamotor.so";
    engine = std::unexpected(LoadFailure::NoLibrary); // the destructor unloads the library
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(EngineBinding, MissingOptionalExportsAreNeverCalled) {
    TempFolder root;
    const std::string folder = LongClientFolder(root, "engine_minimal");
    auto engine = Engine::Load(folder, {ItemCallback, RegistryCallback});
    ASSERT_TRUE(engine.has_value()); // only AVEInit is required
    EXPECT_FALSE(engine->hasScanFile());
    EXPECT_FALSE(engine->hasScanRegistry());
    EXPECT_FALSE(engine->hasVirList());
    EXPECT_FALSE(engine->hasUnLoad());

    std::array<char, OXA_VIRUS_NAME_SIZE> virus{};
    TScanResult result{};
    result.ObjectsScanned = 99;
    EXPECT_EQ(engine->ScanFile(u"/x", OXA_ACTION_CHECK, -1, TScanOptions{}, virus, result),
              OXA_SCAN_CANNOT_OPEN);
    EXPECT_EQ(result.ObjectsScanned, 0);
    EXPECT_FALSE(engine->ScanRegistry());
    EXPECT_FALSE(engine->Break());
    EXPECT_FALSE(engine->VirList(nullptr, [](void*, const char*) -> int32_t { return 0; }));
    EXPECT_EQ(engine->UnLoad(), OXA_UNLOAD_NOT_IN_USE);
}

TEST(EngineBinding, LoadFailures) {
    TempFolder empty;
    auto none = Engine::Load(empty.path() + "/", {});
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), LoadFailure::NoLibrary);

    TempFolder root;
    auto noInit = Engine::Load(LongClientFolder(root, "engine_noinit"), {});
    ASSERT_FALSE(noInit.has_value());
    EXPECT_EQ(noInit.error(), LoadFailure::NoInit);

    TempFolder failing;
    const std::string folder = LongClientFolder(failing, "engine_full");
    setenv("OXA_TEST_ENGINE_INIT_FAIL", "1", 1);
    auto failed = Engine::Load(folder, {});
    unsetenv("OXA_TEST_ENGINE_INIT_FAIL");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), LoadFailure::InitFailed);
    const std::string path = folder + "oxamotor.so";
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr); // freed again
}

TEST(EngineBinding, FormatEngineVersion) {
    const struct {
        uint32_t version;
        const char* text;
    } cases[] = {
        {0x00010010, "0.1.0.16"},
        {0xFFFFFFFF, "255.255.255.255"},
        {0, "0.0.0.0"},
        {0x0A000102, "10.0.1.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatEngineVersion(c.version), c.text) << c.text;
}

} // namespace
} // namespace oxa::client
