// A file scan that raises inside a stand-in: the engine's frame writes an error dump into the
// engine folder, a tar archive that both GNU tar and bsdtar list with the ".info" text and
// the scanned object, and the ".info" text names AVEScanFile's frame.
#include "product_folder.h"
#include "registry_test_support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<fs::path> Dumps(const std::string& folder) {
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".dump") dumps.push_back(entry.path());
    return dumps;
}

TEST(ScanDump, ExceptionInAStandInLeavesADumpThatTarToolsList) {
    ProductCopy product;
    product.Replace("oxasrv.avl", Variant("probe-srv") + "/oxasrv.avl");
    const std::string object = product.folder() + "object.bin";
    std::ofstream(object) << "the object that failed";

    const ProbeRun run =
        RunProbe({"--dist", product.folder(), "scan", object}, {{"OXA_TEST_SRV_MODE", "throw"}});
    ASSERT_EQ(run.exitCode, 0);

    const auto dumps = Dumps(product.folder());
    ASSERT_EQ(dumps.size(), 1u);
    const std::string archive = dumps[0].string();
    const std::string info = dumps[0].stem().string() + ".info";
    const std::vector<std::string> members{info, "object.bin"};
    EXPECT_EQ(Lines(oxa::test::RunShell("tar -tf '" + archive + "' 2>&1").output), members);
    EXPECT_EQ(Lines(oxa::test::RunShell("bsdtar -tf '" + archive + "' 2>&1").output), members);
    EXPECT_FALSE(fs::exists(product.folder() + info)) << "the .info file is deleted once packed";

    const std::string text =
        oxa::test::RunShell("tar -xOf '" + archive + "' '" + info + "' 2>&1").output;
    EXPECT_TRUE(text.starts_with("Dump created by module: OxaMotor:AVEScanFile\r\n"
                                 "Error message: Global Unknown error of scanning File\r\n"))
        << text;
    EXPECT_EQ(oxa::test::RunShell("tar -xOf '" + archive + "' object.bin").output,
              "the object that failed");
}

} // namespace
} // namespace oxa::engine::test
