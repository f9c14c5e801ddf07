// Two-lane check value throughput on 1 MiB and 64 KiB: every form this processor runs, beside
// libdeflate's and zlib's CRC-32 over the same bytes in the same run (a standard one-lane CRC,
// the same amount of polynomial arithmetic per byte).
#include "cpu_features.h"
#include "crc32_two_lane.h"
#include "peer_ratios.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <libdeflate.h>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

using CrcForm = void (*)(std::uint32_t*, const void*, std::uint32_t);

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

template <typename Checksum> void Measure(benchmark::State& state, Checksum&& checksum) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(checksum(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32(benchmark::State& state, CrcForm form, bool runs) {
    if (!runs) {
        state.SkipWithError("the processor lacks this form's instructions");
        return;
    }
    Measure(state, [form](const std::vector<std::uint8_t>& data) {
        std::uint32_t value = 0;
        form(&value, data.data(), static_cast<std::uint32_t>(data.size()));
        return value;
    });
}

void BM_Libdeflate(benchmark::State& state) {
    Measure(state, [](const std::vector<std::uint8_t>& data) {
        return libdeflate_crc32(0, data.data(), data.size());
    });
}

void BM_Zlib(benchmark::State& state) {
    Measure(state, [](const std::vector<std::uint8_t>& data) {
        return crc32(0, data.data(), static_cast<uInt>(data.size()));
    });
}

const oxa::hal::CpuFeatures kCpu = oxa::hal::ProbeCpu();
constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t k64KiB = 1 << 16;

BENCHMARK_CAPTURE(BM_Crc32, ClmulWide, oxa::hal::CRC32UpdateClmulWide, kCpu.wideClmul)
    ->Arg(kMiB)
    ->Arg(k64KiB);
BENCHMARK_CAPTURE(BM_Crc32, ClmulAvx2, oxa::hal::CRC32UpdateClmulAvx2, kCpu.avx2Clmul)
    ->Arg(kMiB)
    ->Arg(k64KiB);
BENCHMARK_CAPTURE(BM_Crc32, Clmul, oxa::hal::CRC32UpdateClmul, kCpu.clmul)->Arg(kMiB)->Arg(k64KiB);
BENCHMARK_CAPTURE(BM_Crc32, Sliced, oxa::hal::CRC32UpdateSliced, true)->Arg(kMiB)->Arg(k64KiB);
BENCHMARK_CAPTURE(BM_Crc32, Bytewise, oxa::hal::CRC32UpdateBytewise, true)->Arg(kMiB);
BENCHMARK(BM_Libdeflate)->Arg(kMiB)->Arg(k64KiB);
BENCHMARK(BM_Zlib)->Arg(kMiB)->Arg(k64KiB);

} // namespace

int main(int argc, char** argv) {
    return oxa::bench::RunWithRatios(argc, argv,
                                     {{"BM_Crc32", "BM_Libdeflate"}, {"BM_Crc32", "BM_Zlib"}});
}
