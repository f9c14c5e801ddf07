// LZMA streams from producers other than ours: the xz command and Python's lzma module both
// write the "unknown size" header, which the loader refuses; with the real size patched in,
// the same stream is accepted.
#include "module_file_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace oxa::test {
namespace {

std::vector<std::uint8_t> RunProducer(const std::string& command) {
    std::vector<std::uint8_t> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    unsigned char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    ::pclose(pipe);
    return out;
}

std::string WritePayload(const std::vector<std::uint8_t>& payload) {
    // One file per test process: ctest runs the producer cases in parallel.
    const std::string path =
        ::testing::TempDir() + "/producer_payload." + std::to_string(::getpid()) + ".bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(payload.data()),
               static_cast<std::streamsize>(payload.size()));
    return path;
}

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
    const std::string path = WritePayload(payload);
    std::string command = GetParam().command;
    command.replace(command.find("%s"), 2, path);
    auto stream = RunProducer(command);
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
