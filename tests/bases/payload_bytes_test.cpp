// The payloads oxabase writes stay byte for byte those it wrote before the encoder took the
// shared payload writer (tests/bases/payloads/README.md), through the command and through
// the encoder as a library.
#include "base_source.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace oxa::oxabase {
namespace {

const std::string kPayloads = std::string(OXA_SOURCE_DIR) + "/tests/bases/payloads/";

class PayloadBytes : public ::testing::TestWithParam<const char*> {};

TEST_P(PayloadBytes, SameAsTheCommittedPayload) {
    const std::string source = kPayloads + GetParam() + ".src";
    const std::string expected = oxa::test::ReadText(kPayloads + GetParam() + ".payload");
    ASSERT_FALSE(expected.empty());

    const oxa::test::ScratchFolder folder("payload-bytes");
    const oxa::test::CommandRun run =
        oxa::test::RunTool({OXA_OXABASE, "compile", source, "--payload", "-o", folder / "out"});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_TRUE(folder.Text("out") == expected) << GetParam() << ": the command's payload moved";

    const auto parsed = ParseBaseSource(oxa::test::ReadText(source), kPayloads);
    ASSERT_TRUE(parsed) << parsed.error();
    const std::vector<std::uint8_t> encoded = EncodePayload(*parsed);
    EXPECT_TRUE(std::string(encoded.begin(), encoded.end()) == expected)
        << GetParam() << ": the encoder's payload moved";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PayloadBytes,
                         ::testing::Values("signatures", "scripts", "macros", "checksums",
                                           "registry"));

} // namespace
} // namespace oxa::oxabase
