// Unpacked layers through the toy packer: the depth limit, both ways of delivery, failing
// unpackers, codes without an unpacker, and what is left behind (temporary files, blocks).
#include "dispatch_limits.h"
#include "engine_state.h"
#include "in_process_engine.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/text.h"
#include "requests.h"
#include "scanners.h"
#include "unpack_layer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace oxa::engine::test {
namespace {

struct ProbeResult {
    int code = 99;
    int objects = -1;
};

// oxaprobe scan in a process of its own, with its temporary folder below `tempBase`.
ProbeResult ProbeScan(const std::string& file, const std::string& tempBase) {
    ::setenv("OXA_TMP", tempBase.c_str(), 1);
    auto run = platform::RunProgram({std::string(OXA_DIST_DIR) + "/oxaprobe", "scan", file});
    ::unsetenv("OXA_TMP");
    ProbeResult result;
    if (!run) return result;
    const auto at = run->out.find("code=");
    if (at != std::string::npos)
        std::sscanf(run->out.c_str() + at, "code=%d objects=%d", &result.code, &result.objects);
    return result;
}

struct LayerCase {
    int levels;
    const char* mode;
    int code;    // packer code written into every level
    int objects; // the object and each layer dispatched
};

class ToyLayers : public ::testing::TestWithParam<LayerCase> {};

TEST_P(ToyLayers, StopAtTheDepthLimitAndLeaveNothingBehind) {
    const LayerCase& c = GetParam();
    Scratch scratch;
    const std::string inner = scratch.File("inner.txt", "the innermost object\n");
    const std::string packed = scratch.path() + "/packed.exe";
    ASSERT_TRUE(PackToy(inner, packed, c.levels, c.mode, c.code));
    const std::string tempBase = scratch.path() + "/tmp";
    ASSERT_TRUE(std::filesystem::create_directory(tempBase));
    const ProbeResult got = ProbeScan(packed, tempBase);
    EXPECT_EQ(got.code, OXA_SCAN_CLEAN);
    EXPECT_EQ(got.objects, c.objects);
    EXPECT_EQ(FilesUnder(tempBase), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, ToyLayers,
    ::testing::Values(LayerCase{1, "memory", 8, 2}, LayerCase{1, "file", 1, 2},
                      LayerCase{30, "memory", 8, 31}, LayerCase{31, "file", 8, 32},
                      LayerCase{40, "memory", 8, kMaxLayerDepth},
                      LayerCase{40, "file", 3, kMaxLayerDepth},
                      LayerCase{40, "mixed", 6, kMaxLayerDepth},
                      // The outermost unpacker fails after creating its temporary file.
                      LayerCase{3, "fail", 8, 1},
                      // No unpacker has code 9 or 0: the layer is never unpacked.
                      LayerCase{3, "memory", 9, 1}, LayerCase{3, "memory", 0, 1}),
    [](const auto& info) {
        return std::string(info.param.mode) + "_" + std::to_string(info.param.levels) + "_code" +
               std::to_string(info.param.code);
    });

// In this process: every layer's blocks and memory results go back to OxaMM.
TEST(LayerRelease, NoBlockOutlivesTheScan) {
    Scratch scratch;
    const std::string inner = scratch.File("inner.txt", "innermost\n");
    const std::string temp = State().tempFolder;
    for (const char* mode : {"memory", "mixed", "fail"}) {
        const std::string packed = scratch.path() + "/" + mode + ".exe";
        ASSERT_TRUE(PackToy(inner, packed, 40, mode));
        const std::uint32_t before = OwnerBlocks(EngineHandle());
        const std::u16string name = platform::Utf8ToUtf16(packed);
        TScanResult result{};
        const TScanOptions options{};
        char virus[OXA_VIRUS_NAME_SIZE] = {};
        EXPECT_EQ(ScanFile(EngineScanMethods(), EngineHandle(), name.c_str(), OXA_ACTION_CHECK,
                           &options, virus, &result),
                  OXA_SCAN_CLEAN)
            << mode;
        EXPECT_EQ(result.ObjectsScanned, std::string(mode) == "fail" ? 1 : kMaxLayerDepth) << mode;
        EXPECT_EQ(OwnerBlocks(EngineHandle()), before) << mode;
        EXPECT_EQ(FilesUnder(temp), std::vector<std::string>{}) << mode;
    }
}

TEST(LayerTempName, IsInTheProcessFolderWithHandleAndDepth) {
    EngineHandle();
    const std::u16string name = LayerTempName(3, 17);
    const std::string expected = State().tempFolder + "/3UNP17.tmp";
    EXPECT_EQ(platform::Utf16ToUtf8(name), expected);
    // The per-process folder: its last part is this process's id.
    EXPECT_NE(expected.find("/" + std::to_string(::getpid()) + "/3UNP17.tmp"), std::string::npos);
}

} // namespace
} // namespace oxa::engine::test
