// The eight exports through a real oxamotor.so loaded from the product folder: handles,
// result codes, name limits, the name list, parallel scans, and unloading.
#include "engine_library.h"
#include "oxa/platform/text.h"
#include "oxa/test/scratch_folder.h"
#include "product_folder.h"

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace oxa::engine {
namespace {

namespace fs = std::filesystem;
using probe::EngineLibrary;

using oxa::test::ScratchFolder;

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto loaded = EngineLibrary::Load(dist_);
        ASSERT_TRUE(loaded) << loaded.error();
        engine_.emplace(std::move(*loaded));
    }
    void TearDown() override { engine_.reset(); }

    std::int32_t Init(TEngineInfo* info = nullptr) {
        TEngineInfo local{};
        return engine_->init(dist_.c_str(), bases_.c_str(), 0, nullptr, nullptr, nullptr,
                             info ? info : &local);
    }

    std::int32_t Scan(std::int32_t handle, const std::u16string& name, TScanResult& result,
                      char* virusName = nullptr) {
        char local[OXA_VIRUS_NAME_SIZE] = {};
        const TScanOptions options{};
        return engine_->scanFile(handle, name.c_str(), OXA_ACTION_CHECK, -1, &options,
                                 virusName ? virusName : local, &result);
    }
    std::int32_t Scan(std::int32_t handle, const std::string& path, TScanResult& result) {
        return Scan(handle, platform::Utf8ToUtf16(path), result);
    }

    const std::string dist_ = std::string(OXA_DIST_DIR) + "/";
    ScratchFolder scratch_;
    const std::string bases_ = scratch_.path() + "/"; // empty: only the base libraries count
    std::optional<EngineLibrary> engine_;
};

bool AllZero(const TScanResult& result) {
    const TScanResult zero{};
    return std::memcmp(&result, &zero, sizeof zero) == 0;
}

TScanResult Filled() {
    TScanResult result;
    std::memset(&result, 0x5A, sizeof result);
    return result;
}

TEST_F(EngineTest, SixtyFourHandlesThenNone) {
    TEngineInfo first{};
    ASSERT_EQ(Init(&first), 1);
    EXPECT_EQ(first.Version, 0x00010010u);
    for (std::int32_t expected = 2; expected <= 64; ++expected) {
        TEngineInfo info{};
        ASSERT_EQ(Init(&info), expected);
        EXPECT_EQ(info.Version, first.Version);
        EXPECT_EQ(info.RecordCount, first.RecordCount);
    }
    TEngineInfo untouched{0xAAAAAAAAu, 0x55555555};
    EXPECT_EQ(Init(&untouched), 0);
    EXPECT_EQ(untouched.Version, 0xAAAAAAAAu);
    EXPECT_EQ(untouched.RecordCount, 0x55555555);

    EXPECT_EQ(engine_->unLoad(3), OXA_UNLOAD_DONE);
    EXPECT_EQ(Init(), 3);
    EXPECT_EQ(Init(), 0);
}

TEST_F(EngineTest, UnloadChecksTheHandle) {
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(engine_->unLoad(0), OXA_UNLOAD_BAD_HANDLE);
    EXPECT_EQ(engine_->unLoad(65), OXA_UNLOAD_BAD_HANDLE);
    EXPECT_EQ(engine_->unLoad(-1), OXA_UNLOAD_BAD_HANDLE);
    EXPECT_EQ(engine_->unLoad(2), OXA_UNLOAD_NOT_IN_USE);
    EXPECT_EQ(engine_->unLoad(1), OXA_UNLOAD_DONE);
    EXPECT_EQ(engine_->unLoad(1), OXA_UNLOAD_NOT_IN_USE);
}

TEST_F(EngineTest, ScanRefusesBadAndReleasedHandles) {
    ASSERT_EQ(Init(), 1);
    const std::string file = scratch_.File("clean.txt", "hello");
    for (std::int32_t handle : {0, 65, -1, 0x7FFFFFFF}) {
        TScanResult result = Filled();
        EXPECT_EQ(Scan(handle, file, result), OXA_SCAN_BAD_HANDLE) << handle;
        EXPECT_TRUE(AllZero(result));
    }
    TScanResult result = Filled();
    EXPECT_EQ(Scan(2, file, result), OXA_SCAN_HANDLE_NOT_IN_USE);
    EXPECT_TRUE(AllZero(result));
    ASSERT_EQ(engine_->unLoad(1), OXA_UNLOAD_DONE);
    EXPECT_EQ(Scan(1, file, result), OXA_SCAN_HANDLE_NOT_IN_USE);

    char name[OXA_VIRUS_NAME_SIZE] = {};
    const TScanOptions options{};
    EXPECT_EQ(engine_->scanMemory(0, "x", 1, 0, &options, name, &result), OXA_SCAN_BAD_HANDLE);
    EXPECT_EQ(engine_->scanMemory(1, "x", 1, 0, &options, name, &result),
              OXA_SCAN_HANDLE_NOT_IN_USE);
}

TEST_F(EngineTest, CleanFileEmptyFileAndObjectsThatCannotBeOpened) {
    ASSERT_EQ(Init(), 1);
    TScanResult result = Filled();
    EXPECT_EQ(Scan(1, scratch_.File("clean.txt", "hello"), result), OXA_SCAN_CLEAN);
    EXPECT_EQ(result.ObjectsScanned, 1);
    EXPECT_EQ(result.ContainerScanned, 0);
    EXPECT_EQ(result.CureState, 0);

    char virusName[OXA_VIRUS_NAME_SIZE];
    std::memset(virusName, '#', sizeof virusName);
    result = Filled();
    EXPECT_EQ(Scan(1, platform::Utf8ToUtf16(scratch_.File("empty", "")), result, virusName),
              OXA_SCAN_FAILED);
    EXPECT_TRUE(AllZero(result));
    EXPECT_EQ(virusName[0], '#');

    const std::string fifo = scratch_.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {fifo, scratch_.path(), scratch_.path() + "/missing", std::string("/dev/null")}) {
        result = Filled();
        EXPECT_EQ(Scan(1, path, result), OXA_SCAN_CANNOT_OPEN) << path;
        EXPECT_TRUE(AllZero(result));
    }
}

TEST_F(EngineTest, NameOf4095UnitsIsScannedAnd4096IsRefused) {
    ASSERT_EQ(Init(), 1);
    // Folders of 200 characters until the path is 4,095 bytes long, all ASCII, so bytes and
    // UTF-16 units agree.
    std::string path = scratch_.path();
    while (4095 - path.size() > 210) {
        path += '/';
        path.append(200, 'd');
        ASSERT_TRUE(fs::create_directory(path) || fs::is_directory(path));
    }
    path += '/';
    path.append(4095 - path.size(), 'f');
    ASSERT_EQ(path.size(), 4095u);
    std::ofstream(path) << "content";
    TScanResult result{};
    EXPECT_EQ(Scan(1, path, result), OXA_SCAN_CLEAN);
    EXPECT_EQ(result.ObjectsScanned, 1);
    result = Filled();
    EXPECT_EQ(Scan(1, path + "x", result), OXA_SCAN_NAME_TOO_LONG);
    EXPECT_TRUE(AllZero(result));
}

TEST_F(EngineTest, MemoryScans) {
    ASSERT_EQ(Init(), 1);
    const TScanOptions options{};
    char name[OXA_VIRUS_NAME_SIZE] = {};
    const std::string bytes(100000, 'm');
    TScanResult result{};
    EXPECT_EQ(engine_->scanMemory(1, bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0,
                                  &options, name, &result),
              OXA_SCAN_CLEAN);
    EXPECT_EQ(result.ObjectsScanned, 1);
    // An empty block is dispatched all the same.
    result = {};
    EXPECT_EQ(engine_->scanMemory(1, bytes.data(), 0, 0, &options, name, &result), 0);
    EXPECT_EQ(result.ObjectsScanned, 1);
    // A block without an address cannot be opened.
    EXPECT_EQ(engine_->scanMemory(1, nullptr, 10, 0, &options, name, &result),
              OXA_SCAN_CANNOT_OPEN);
}

struct NameLog {
    std::vector<std::string> names;
    std::size_t stopAt = 0; // stop after this many calls; 0 never
};

std::int32_t CollectName(void* user, const char* name) {
    auto& log = *static_cast<NameLog*>(user);
    log.names.emplace_back(name);
    return log.stopAt != 0 && log.names.size() >= log.stopAt ? 1 : 0;
}

TEST_F(EngineTest, NameListMatchesTheRecordCountAndStops) {
    TEngineInfo info{};
    ASSERT_EQ(Init(&info), 1);
    NameLog all;
    engine_->virList(&all, &CollectName);
    EXPECT_EQ(static_cast<std::int32_t>(all.names.size()), info.RecordCount);
    for (const std::string& name : all.names)
        EXPECT_FALSE(name.empty());

    NameLog once{{}, 1};
    engine_->virList(&once, &CollectName);
    ASSERT_EQ(once.names.size(), 1u);
    EXPECT_EQ(once.names[0], all.names[0]);
}

TEST_F(EngineTest, SixtyFourHandlesScanInParallel) {
    std::vector<std::string> files;
    for (int i = 0; i < OXA_MAX_HANDLES; ++i) {
        ASSERT_EQ(Init(), i + 1);
        files.push_back(
            scratch_.File(std::to_string(i).append(".bin"), std::string(1000 + i, 'a' + i % 26)));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < OXA_MAX_HANDLES; ++i)
        threads.emplace_back([&, i] {
            const std::u16string name = platform::Utf8ToUtf16(files[i]);
            for (int round = 0; round < 20; ++round) {
                TScanResult result{};
                if (Scan(i + 1, name, result) != OXA_SCAN_CLEAN || result.ObjectsScanned != 1)
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int i = 1; i <= OXA_MAX_HANDLES; ++i)
        EXPECT_EQ(engine_->unLoad(i), OXA_UNLOAD_DONE);
}

TEST_F(EngineTest, BreakAndOptionsAnswerZero) {
    ASSERT_EQ(Init(), 1);
    EXPECT_EQ(engine_->breakScan(1), 0);
    EXPECT_EQ(engine_->breakScan(0), 0);
    EXPECT_EQ(engine_->breakScan(99), 0);
    EXPECT_EQ(engine_->setOptions(1, 2, 3, 4, 5, 6, 7, 8), 0);
    // A break set before a scan starts is lost.
    TScanResult result{};
    EXPECT_EQ(Scan(1, scratch_.File("a", "abc"), result), OXA_SCAN_CLEAN);
}

TEST_F(EngineTest, UnloadedLibraryIsGoneAndLoadsAgain) {
    TEngineInfo before{};
    ASSERT_EQ(Init(&before), 1);
    ASSERT_EQ(Init(), 2);
    const std::string path = engine_->path();
    engine_.reset(); // the client's dlclose, handles still open
    EXPECT_FALSE(EngineLibrary::StillLoaded(path));

    SetUp();
    TEngineInfo after{};
    EXPECT_EQ(Init(&after), 1); // a fresh table: everything is loaded again
    EXPECT_EQ(after.RecordCount, before.RecordCount);
    TScanResult result{};
    EXPECT_EQ(Scan(1, scratch_.File("again", "x"), result), OXA_SCAN_CLEAN);
}

TEST(OxaProbe, ReloadCheckPasses) {
    const auto run = test::RunProbe({"--dist", OXA_DIST_DIR, "reload-check"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "reload ok");
}

} // namespace
} // namespace oxa::engine
