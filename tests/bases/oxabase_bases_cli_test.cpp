// oxabase compile and update as commands: exit codes, and update archives that tar reads.
#include "base_fixture.h"
#include "oxa/test/command.h"
#include "primitives_binding.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::oxabase {
namespace {

using engine::bases::testing::TempFolder;

using oxa::test::WriteText;

TEST(OxabaseBases, CompileWritesABaseTheLoaderAccepts) {
    TempFolder folder;
    WriteText(folder.path() + "/a.src", "signature A dos 1/1/1/0/0:414243\n");
    ASSERT_EQ(oxa::test::RunShell(std::string(OXA_OXABASE) + " compile " + folder.path() +
                                  "/a.src -o " + folder.path() + "/a.avb")
                  .status,
              0);
    auto payload = engine::module_file::DecodeContainerFile(
        folder.path() + "/a.avb", HalPrimitives(), engine::module_file::EnginePublicKey());
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->begin(), payload->begin() + 4), "BIN1");
}

TEST(OxabaseBases, CompileRefusesBadSources) {
    TempFolder folder;
    WriteText(folder.path() + "/bad.src", "signature A dos 1/1/1/0/0:4\n");
    EXPECT_NE(oxa::test::RunShell(std::string(OXA_OXABASE) + " compile " + folder.path() +
                                  "/bad.src -o " + folder.path() + "/bad.avb")
                  .status,
              0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/bad.avb"));
    EXPECT_NE(oxa::test::RunShell(std::string(OXA_OXABASE) + " compile " + folder.path() +
                                  "/missing.src -o " + folder.path() + "/x.avb")
                  .status,
              0);
}

TEST(OxabaseBases, UpdateWritesAUstarArchiveOfPayloads) {
    TempFolder folder;
    const std::string d = folder.path();
    WriteText(d + "/sig.src", "signature A dos 1/1/1/0/0:414243\n");
    WriteText(d + "/reg.src", "registry R HKLM Software\\X\n");
    ASSERT_EQ(oxa::test::RunShell(std::string(OXA_OXABASE) + " compile " + d +
                                  "/reg.src --payload -o " + d + "/reg.payload")
                  .status,
              0);
    ASSERT_EQ(oxa::test::RunShell(std::string(OXA_OXABASE) + " update -o " + d + "/up1.avu " + d +
                                  "/sig.src " + d + "/reg.payload")
                  .status,
              0);
    auto tar = engine::module_file::DecodeContainerFile(d + "/up1.avu", HalPrimitives(),
                                                        engine::module_file::EnginePublicKey());
    ASSERT_TRUE(tar);
    ASSERT_GT(tar->size(), 262u);
    EXPECT_EQ(std::string(tar->begin() + 257, tar->begin() + 262), "ustar");
    folder.File("image.tar", *tar);
    EXPECT_EQ(oxa::test::RunShell("tar -tf " + d + "/image.tar").output,
              "1-sig.src\n2-reg.payload\n");
    ASSERT_EQ(oxa::test::RunShell("tar -xf " + d + "/image.tar -C " + d).status, 0);
    EXPECT_EQ(oxa::test::RunShell("cmp " + d + "/2-reg.payload " + d + "/reg.payload && echo same")
                  .output,
              "same\n");
    EXPECT_EQ(oxa::test::RunShell("head -c 4 " + d + "/1-sig.src").output, "BIN1");
}

} // namespace
} // namespace oxa::oxabase
