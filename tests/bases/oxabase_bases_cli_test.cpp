// oxabase compile and update as commands: exit codes, and update archives that tar reads.
#include "base_fixture.h"
#include "primitives_binding.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::oxabase {
namespace {

using engine::bases::testing::TempFolder;

int Shell(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str());
}

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(OxabaseBases, CompileWritesABaseTheLoaderAccepts) {
    TempFolder folder;
    WriteText(folder.path() + "/a.src", "signature A dos 1/1/1/0/0:414243\n");
    ASSERT_EQ(Shell(std::string(OXA_OXABASE) + " compile " + folder.path() + "/a.src -o " +
                    folder.path() + "/a.avb"),
              0);
    auto payload = engine::module_file::DecodeContainerFile(
        folder.path() + "/a.avb", HalPrimitives(), engine::module_file::EnginePublicKey());
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload->begin(), payload->begin() + 4), "BIN1");
}

TEST(OxabaseBases, CompileRefusesBadSources) {
    TempFolder folder;
    WriteText(folder.path() + "/bad.src", "signature A dos 1/1/1/0/0:4\n");
    EXPECT_NE(Shell(std::string(OXA_OXABASE) + " compile " + folder.path() + "/bad.src -o " +
                    folder.path() + "/bad.avb"),
              0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/bad.avb"));
    EXPECT_NE(Shell(std::string(OXA_OXABASE) + " compile " + folder.path() + "/missing.src -o " +
                    folder.path() + "/x.avb"),
              0);
}

TEST(OxabaseBases, UpdateWritesAUstarArchiveOfPayloads) {
    TempFolder folder;
    const std::string d = folder.path();
    WriteText(d + "/sig.src", "signature A dos 1/1/1/0/0:414243\n");
    WriteText(d + "/reg.src", "registry R HKLM Software\\X\n");
    ASSERT_EQ(Shell(std::string(OXA_OXABASE) + " compile " + d + "/reg.src --payload -o " + d +
                    "/reg.payload"),
              0);
    ASSERT_EQ(Shell(std::string(OXA_OXABASE) + " update -o " + d + "/up1.avu " + d + "/sig.src " +
                    d + "/reg.payload"),
              0);
    auto tar = engine::module_file::DecodeContainerFile(d + "/up1.avu", HalPrimitives(),
                                                        engine::module_file::EnginePublicKey());
    ASSERT_TRUE(tar);
    ASSERT_GT(tar->size(), 262u);
    EXPECT_EQ(std::string(tar->begin() + 257, tar->begin() + 262), "ustar");
    folder.Write("image.tar", *tar);
    EXPECT_EQ(Output("tar -tf " + d + "/image.tar"), "1-sig.src\n2-reg.payload\n");
    ASSERT_EQ(Shell("tar -xf " + d + "/image.tar -C " + d), 0);
    EXPECT_EQ(Output("cmp " + d + "/2-reg.payload " + d + "/reg.payload && echo same"), "same\n");
    EXPECT_EQ(Output("head -c 4 " + d + "/1-sig.src"), "BIN1");
}

} // namespace
} // namespace oxa::oxabase
