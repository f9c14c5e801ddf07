// A module that throws out of an unpacker: the scan answers -1, an error dump is written into
// the engine folder, and the layer's records and temporary file are released on the way out.
#include "in_process_engine.h"
#include "oxa/platform/process_run.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

TEST(ModuleFailure, AThrowingUnpackerGivesMinusOneAndADump) {
    Scratch scratch;
    const std::string product = scratch.path() + "/product";
    fs::create_directory(product);
    for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR)) {
        const auto extension = entry.path().extension();
        if (extension == ".so" || extension == ".avl")
            fs::copy_file(entry.path(), product + "/" + entry.path().filename().string());
    }
    fs::copy_file(std::string(OXA_DIST_DIR) + "/oxaprobe", product + "/oxaprobe");
    fs::create_directory(product + "/BASES");
    fs::copy_file(THROWING_OXAUNRT, product + "/oxaunrt.avl", fs::copy_options::overwrite_existing);

    const std::string packed = scratch.path() + "/packed.exe";
    ASSERT_TRUE(PackToy(scratch.File("inner", "inner\n"), packed, 2, "file"));
    const std::string tempBase = scratch.path() + "/tmp";
    fs::create_directory(tempBase);
    ::setenv("OXA_TMP", tempBase.c_str(), 1);
    auto run = platform::RunProgram({product + "/oxaprobe", "scan", packed});
    ::unsetenv("OXA_TMP");
    ASSERT_TRUE(run);
    // The result record is left as cleared: the exception came before it was filled.
    EXPECT_NE(run->out.find("code=-1 objects=0 "), std::string::npos) << run->out;

    std::vector<std::string> dumps;
    for (const auto& entry : fs::directory_iterator(product))
        if (entry.path().extension() == ".dump") dumps.push_back(entry.path().string());
    ASSERT_EQ(dumps.size(), 1u);
    // The dump is a tar archive whose ".info" names the routine and the message.
    EXPECT_TRUE(oxa::test::RunShell(
                    "tar -xOf '" + dumps[0] +
                    "' --wildcards '*.info' | grep -q 'Global Unknown error of scanning File'")
                    .status == 0);
    EXPECT_EQ(FilesUnder(tempBase), std::vector<std::string>{});
}

} // namespace
} // namespace oxa::engine::test
