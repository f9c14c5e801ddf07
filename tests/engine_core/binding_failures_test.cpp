// Initialisation against damaged product folders, allocation failures through the memory
// library's test controls, and the scan frames against a misbehaving module.
#include "engine_library.h"
#include "oxa/platform/text.h"
#include "product_folder.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

ProbeRun InitIn(const ProductCopy& product, const std::string& count = "1",
                const std::map<std::string, std::string>& environment = {}) {
    return RunProbe({"--dist", product.folder(), "init", "--count", count}, environment);
}

TEST(EngineBinding, IntactCopyInitialises) {
    ProductCopy product;
    const auto run = InitIn(product);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "handle=1 version=0.1.0.16 records=5"); // 2 script + 3 Win32 names
}

struct BrokenCase {
    const char* what;
    const char* file;        // the product file replaced or removed
    std::string replacement; // empty: removed
};

TEST(EngineBinding, BrokenPiecesMakeInitFail) {
    const std::string broken = OXA_BROKEN_DIR;
    const BrokenCase cases[] = {
        {"oxahal without AVEPos", "oxahal.so", Variant("no-avepos") + "/oxahal.so"},
        {"no oxahal", "oxahal.so", ""},
        {"no oxamm", "oxamm.so", ""},
        {"module without SaveFunctions", "oxavm.avl", broken + "/nosave.avl"},
        {"module that cannot be mapped", "oxaunrt.avl", broken + "/unresolved.avl"},
        {"module payload not a library", "oxarclr.avl", broken + "/not-elf.avl"},
        {"missing module", "oxasrv.avl", ""},
    };
    for (const BrokenCase& c : cases) {
        ProductCopy product;
        if (c.replacement.empty())
            product.Remove(c.file);
        else
            product.Replace(c.file, c.replacement);
        // Each initialisation repeats the loading after a failure, and fails again.
        const auto run = InitIn(product, "2");
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"handle=0", "handle=0"})) << c.what;
    }
}

TEST(EngineBinding, MissingBaseLibraryOnlyLeavesItsNamesOut) {
    ProductCopy product;
    product.Remove("oxascr.avl");
    const auto run = RunProbe({"--dist", product.folder(), "virlist"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines.front(), "handle=1 version=0.1.0.16 records=3");
    EXPECT_EQ(run.lines.back(), "names=3");
}

TEST(EngineBinding, FailedAllocationDoesNotCostTheSlot) {
    // With no base files the first handle's four blocks are allocation requests 1..4 and the
    // second handle's 5..8. Failing the 6th leaves handle 2 with two blocks it must give back.
    for (const char* nth : {"5", "6", "7", "8"}) {
        ProductCopy product;
        const auto run = InitIn(product, "3", {{"OXA_TEST_MM_FAIL_NTH", nth}});
        ASSERT_EQ(run.lines.size(), 3u) << nth;
        EXPECT_EQ(run.lines[0], "handle=1 version=0.1.0.16 records=5") << nth;
        EXPECT_EQ(run.lines[1], "handle=0") << nth;
        EXPECT_EQ(run.lines[2], "handle=2 version=0.1.0.16 records=5") << nth;
    }
}

TEST(EngineBinding, RegistrationRefusedForAnOwnerFailsOnlyThatHandle) {
    ProductCopy product;
    const auto run = InitIn(product, "2", {{"OXA_TEST_MM_FAIL_OWNER", "1"}});
    EXPECT_EQ(run.lines, (std::vector<std::string>{"handle=0", "handle=0"}));
}

// A product whose object services misbehave as OXA_TEST_SRV_MODE says, loaded in process.
class MisbehavingModule : public ::testing::Test {
  protected:
    void SetUp() override {
        product_.Replace("oxasrv.avl", Variant("probe-srv") + "/oxasrv.avl");
        auto loaded = probe::EngineLibrary::Load(product_.folder());
        ASSERT_TRUE(loaded) << loaded.error();
        engine_.emplace(std::move(*loaded));
        const std::string bases = product_.folder() + "BASES/";
        TEngineInfo info{};
        handle_ = engine_->init(product_.folder().c_str(), bases.c_str(), 0, nullptr, nullptr,
                                nullptr, &info);
        ASSERT_EQ(handle_, 1);
        file_ = product_.folder() + "object.bin";
        std::ofstream(file_) << "some bytes";
    }
    void TearDown() override { ::unsetenv("OXA_TEST_SRV_MODE"); }

    std::int32_t ScanFile() {
        const std::u16string name = platform::Utf8ToUtf16(file_);
        TScanResult result{};
        char virusName[OXA_VIRUS_NAME_SIZE] = {};
        const TScanOptions options{};
        return engine_->scanFile(handle_, name.c_str(), 0, -1, &options, virusName, &result);
    }
    std::int32_t ScanMemory() {
        TScanResult result{};
        char virusName[OXA_VIRUS_NAME_SIZE] = {};
        const TScanOptions options{};
        return engine_->scanMemory(handle_, "abc", 3, 0, &options, virusName, &result);
    }
    // A scan from another thread, which would wait for ever on a lock left held.
    std::int32_t ScanFromAnotherThread() {
        auto scan = std::async(std::launch::async, [this] { return ScanFile(); });
        if (scan.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the handle's lock was left held";
            std::abort();
        }
        return scan.get();
    }
    std::size_t Dumps() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(product_.folder()))
            if (entry.path().extension() == ".dump") ++count;
        return count;
    }

    ProductCopy product_;
    std::optional<probe::EngineLibrary> engine_;
    std::int32_t handle_ = 0;
    std::string file_;
};

TEST_F(MisbehavingModule, ExceptionInAFileScanIsDumpedAndReleasesTheLock) {
    ::setenv("OXA_TEST_SRV_MODE", "throw", 1);
    EXPECT_EQ(ScanFile(), OXA_SCAN_FAILED);
    EXPECT_EQ(Dumps(), 1u);
    ::unsetenv("OXA_TEST_SRV_MODE");
    EXPECT_EQ(ScanFromAnotherThread(), OXA_SCAN_CLEAN);
}

TEST_F(MisbehavingModule, ExceptionInAMemoryScanIsDumpedAndReleasesTheLock) {
    ::setenv("OXA_TEST_SRV_MODE", "throw", 1);
    EXPECT_EQ(ScanMemory(), OXA_SCAN_FAILED);
    EXPECT_GE(Dumps(), 1u);
    ::unsetenv("OXA_TEST_SRV_MODE");
    EXPECT_EQ(ScanFromAnotherThread(), OXA_SCAN_CLEAN);
}

TEST_F(MisbehavingModule, ScanReenteredOnTheSameHandleIsRefused) {
    const std::string report = product_.folder() + "report.txt";
    ::setenv("OXA_TEST_SRV_MODE", "reenter", 1);
    ::setenv("OXA_TEST_ENGINE", engine_->path().c_str(), 1);
    ::setenv("OXA_TEST_REPORT", report.c_str(), 1);
    EXPECT_EQ(ScanFile(), OXA_SCAN_CLEAN); // the outer scan goes on undisturbed
    ::unsetenv("OXA_TEST_ENGINE");
    ::unsetenv("OXA_TEST_REPORT");
    std::ifstream in(report);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "inner=-1");
    EXPECT_FALSE(std::getline(in, line)); // the inner scan did not recurse
}

} // namespace
} // namespace oxa::engine::test
