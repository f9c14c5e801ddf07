// A layer that gets only one of its two blocks is skipped without keeping the other. OxaMM
// is capped (OXA_TEST_MM_OWNER_CAP, set before it is loaded) so that the handle's own four
// blocks and one scan object fit, and the work record does not.
#include "in_process_engine.h"
#include "oxa/platform/text.h"
#include "requests.h"
#include "scanners.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace oxa::engine::test {
namespace {

constexpr std::uint64_t kHandleBytes =
    sizeof(THandleControl) + sizeof(TScanObject) + sizeof(TScanWork) + sizeof(TTextWork);

TEST(LayerAllocation, AHalfAllocatedLayerIsSkippedAndGivenBack) {
    ::setenv("OXA_TEST_MM_OWNER_CAP", std::to_string(kHandleBytes + sizeof(TScanObject)).c_str(),
             1);
    const std::uint32_t before = OwnerBlocks(EngineHandle());
    ASSERT_EQ(before, 4u); // the handle's own blocks

    Scratch scratch;
    const std::string packed = scratch.path() + "/packed.exe";
    ASSERT_TRUE(PackToy(scratch.File("inner", "inner object\n"), packed, 2, "memory"));
    const std::u16string name = platform::Utf8ToUtf16(packed);
    TScanResult result{};
    const TScanOptions options{};
    char virus[OXA_VIRUS_NAME_SIZE] = {};
    EXPECT_EQ(ScanFile(EngineScanMethods(), EngineHandle(), name.c_str(), OXA_ACTION_CHECK,
                       &options, virus, &result),
              OXA_SCAN_CLEAN);
    EXPECT_EQ(result.ObjectsScanned, 1);
    EXPECT_EQ(OwnerBlocks(EngineHandle()), before);
}

} // namespace
} // namespace oxa::engine::test
