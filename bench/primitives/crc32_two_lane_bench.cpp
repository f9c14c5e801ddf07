// Two-lane check value throughput on 1 MiB: the sliced form against the byte-wise reference.
#include "crc32_two_lane.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using CrcForm = void (*)(std::uint32_t*, const void*, std::uint32_t);

std::vector<std::uint8_t> RandomBytes(std::size_t size) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(rng());
    return data;
}

void BM_Crc32(benchmark::State& state, CrcForm form) {
    const auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::uint32_t value = 0;
        form(&value, data.data(), static_cast<std::uint32_t>(data.size()));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_Crc32, Sliced, oxa::hal::CRC32UpdateSliced)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Crc32, Bytewise, oxa::hal::CRC32UpdateBytewise)->Arg(1 << 20);

} // namespace
