// Load time of module containers: a 20 MB base payload packed by our writer (its decode speed
// is set against liblzma's own alone decoder on the same stream, the named peer), and the six
// stand-in containers of build/dist.
#include "container_writer.h"
#include "lzma_encode.h"
#include "module_file/module_file_loader.h"
#include "primitives_binding.h"

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <string>
#include <vector>

namespace {

namespace ct = oxa::engine::module_file;
namespace ob = oxa::oxabase;

constexpr std::size_t kBasePayloadBytes = 20u << 20;

// Something like a signature base: 64-byte records of a name and short binary fields, of which
// 16 bytes vary at random (real bases compress about 3:1 with LZMA).
std::vector<std::uint8_t> BasePayload() {
    std::vector<std::uint8_t> bytes(kBasePayloadBytes);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = (i % 64 < 48) ? static_cast<std::uint8_t>(
                                       "Win32/Sample.Record.Name.Family.Variant.Pattern."[i % 64])
                                 : static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

const std::vector<std::uint8_t>& BaseContainer() {
    static const std::vector<std::uint8_t> file = [] {
        auto key =
            ob::ReadPrivateKey(std::string(OXA_SOURCE_DIR) + "/tests/keys/container-test.key.pem");
        auto built = ob::BuildContainer(BasePayload(), *key, {"Base", {}, false, false},
                                        ob::HalPrimitives().crc32Update);
        return *built;
    }();
    return file;
}

void BM_LoadBaseContainer20MB(benchmark::State& state) {
    const auto& file = BaseContainer();
    for (auto _ : state) {
        auto payload = ct::DecodeContainer(file, ob::HalPrimitives(), ct::EnginePublicKey());
        if (!payload) {
            state.SkipWithError(payload.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(payload->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBasePayloadBytes));
    state.counters["container_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LoadBaseContainer20MB)->Unit(benchmark::kMillisecond);

// The peer: liblzma's alone decoder over the same stream, without the container's checks.
void BM_LiblzmaAloneDecoder20MB(benchmark::State& state) {
    const auto stream = *ob::EncodeLzmaAlone(BasePayload());
    std::vector<std::uint8_t> out(kBasePayloadBytes);
    for (auto _ : state) {
        lzma_stream strm = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) {
            state.SkipWithError("decoder setup failed");
            return;
        }
        strm.next_in = stream.data();
        strm.avail_in = stream.size();
        strm.next_out = out.data();
        strm.avail_out = out.size();
        const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
        lzma_end(&strm);
        if (ret != LZMA_STREAM_END) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBasePayloadBytes));
}
BENCHMARK(BM_LiblzmaAloneDecoder20MB)->Unit(benchmark::kMillisecond);

void BM_LoadModuleContainer(benchmark::State& state, const char* name) {
    const std::string path = std::string(OXA_DIST_DIR) + "/" + name + ".avl";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto payload = ct::DecodeContainerFile(path, ob::HalPrimitives(), ct::EnginePublicKey());
        if (!payload) {
            state.SkipWithError(payload.error().message.c_str());
            return;
        }
        bytes += static_cast<std::int64_t>(payload->size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxasrv, "oxasrv")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxavm, "oxavm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxarclr, "oxarclr")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxaunrt, "oxaunrt")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxascr, "oxascr")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadModuleContainer, oxawin, "oxawin")->Unit(benchmark::kMicrosecond);

} // namespace
