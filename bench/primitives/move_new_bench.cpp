// MoveNew forms against glibc memmove on 64 KiB, separate ranges and overlapping ones, in the
// same run; the wide forms only where the processor runs them.
#include "cpu_features.h"
#include "forms_search.h"
#include "peer_ratios.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kSize = 64 * 1024;

// Distance of the destination from the source: far apart, or overlapping upwards by 64 bytes.
std::ptrdiff_t Distance(const benchmark::State& state) {
    return state.range(0);
}

void BM_MoveNew(benchmark::State& state, oxa::hal::MoveNewFn form, bool runs = true) {
    if (!runs) {
        state.SkipWithError("the processor lacks this form's instructions");
        return;
    }
    std::vector<std::uint8_t> bytes(2 * kSize + 4096, 1);
    const std::uint8_t* source = bytes.data();
    std::uint8_t* destination = bytes.data() + Distance(state);
    for (auto _ : state) {
        form(source, destination, static_cast<std::int32_t>(kSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Memmove(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(2 * kSize + 4096, 1);
    const std::uint8_t* source = bytes.data();
    std::uint8_t* destination = bytes.data() + Distance(state);
    for (auto _ : state) {
        std::memmove(destination, source, kSize);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

constexpr std::int64_t kApart = kSize + 2048;
constexpr std::int64_t kOverlapUp = 64;

BENCHMARK_CAPTURE(BM_MoveNew, Generic, oxa::hal::MoveNewGeneric)->Arg(kApart)->Arg(kOverlapUp);
BENCHMARK_CAPTURE(BM_MoveNew, Mmx, oxa::hal::MoveNewMmx)->Arg(kApart)->Arg(kOverlapUp);
BENCHMARK_CAPTURE(BM_MoveNew, Sse2, oxa::hal::MoveNewSse2)->Arg(kApart)->Arg(kOverlapUp);
const oxa::hal::CpuFeatures kCpu = oxa::hal::ProbeCpu();
BENCHMARK_CAPTURE(BM_MoveNew, Avx2, oxa::hal::MoveNewAvx2, kCpu.avx2)->Arg(kApart)->Arg(kOverlapUp);
BENCHMARK(BM_Memmove)->Arg(kApart)->Arg(kOverlapUp);

} // namespace

int main(int argc, char** argv) {
    return oxa::bench::RunWithRatios(argc, argv, {{"BM_MoveNew", "BM_Memmove"}});
}
