// LZMA streams from producers other than ours: the xz command and Python's lzma module both
// write the "unknown size" header, which the loader refuses; with the real size patched in,
// the same stream is accepted.
#include "module_file_fixture.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

namespace oxa::test {
namespace {

void PatchSize(std::vector<std::uint8_t>& stream, std::uint64_t size) {
    for (int i = 0; i < 8; ++i)
        stream[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

struct Producer {
    const char* name;
    std::string command; // %s is the payload path
};

class IndependentProducerTest : public ::testing::TestWithParam<Producer> {};

TEST_P(IndependentProducerTest, UnknownSizeIsRefusedAndPatchedSizeAccepted) {
    const auto payload = SampleBytes(70000, 5);
    const ScratchFolder folder("producer");
    const std::string path = folder.File("payload.bin", payload);
    std::string command = GetParam().command;
    command.replace(command.find("%s"), 2, path);
    const CommandRun run = RunShell(command);
    std::vector<std::uint8_t> stream(run.output.begin(), run.output.end());
    ASSERT_GT(stream.size(), 13u) << "producer gave no output: " << command;

    auto refused = Decode(Seal(Body(Check(payload), 70000, stream)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error, ct::LoadError::UnknownSize);

    PatchSize(stream, payload.size());
    auto accepted = Decode(Seal(Body(Check(payload), 70000, stream)));
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message;
    EXPECT_EQ(*accepted, payload);
}

INSTANTIATE_TEST_SUITE_P(
    Producers, IndependentProducerTest,
    ::testing::Values(Producer{"xz", "xz --format=lzma -c '%s'"},
                      Producer{"python", "python3 -c \"import lzma,sys; sys.stdout.buffer.write("
                                         "lzma.compress(open('%s','rb').read(), "
                                         "format=lzma.FORMAT_ALONE))\""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::test
