// CryptBuffer XOR and ADD at width 4 over 64 KiB, each form against memcpy of the same
// buffer (the named peer: a cipher form cannot beat moving the bytes).
#include "cipher.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBytes = 64 * 1024;
constexpr std::size_t kWidth4 = 2; // row of width 4

void RunForm(benchmark::State& state, oxa::hal::CipherFn form) {
    std::vector<uint8_t> src(kBytes, 0x5A), dst(kBytes);
    const uint8_t key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (auto _ : state) {
        form(src.data(), dst.data(), key, kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_Memcpy64K(benchmark::State& state) {
    std::vector<uint8_t> src(kBytes, 0x5A), dst(kBytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kBytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memcpy64K);

void BM_XorW4Generic(benchmark::State& s) {
    RunForm(s, oxa::hal::kCipherGeneric[kWidth4][0]);
}
void BM_XorW4Mmx(benchmark::State& s) {
    RunForm(s, oxa::hal::kCipherMmx[kWidth4][0]);
}
void BM_AddW4Generic(benchmark::State& s) {
    RunForm(s, oxa::hal::kCipherGeneric[kWidth4][1]);
}
void BM_AddW4Mmx(benchmark::State& s) {
    RunForm(s, oxa::hal::kCipherMmx[kWidth4][1]);
}
BENCHMARK(BM_XorW4Generic);
BENCHMARK(BM_XorW4Mmx);
BENCHMARK(BM_AddW4Generic);
BENCHMARK(BM_AddW4Mmx);

} // namespace
