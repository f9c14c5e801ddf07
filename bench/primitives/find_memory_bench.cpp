// FindMemory forms against glibc memmem: 16-byte patterns in 64 B, 4 KiB and 64 KiB of random
// bytes, the pattern placed at the very end so that the whole range is searched.
#include "forms_search.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kPatternLength = 16;

struct Input {
    std::vector<std::uint8_t> buffer;
    std::vector<std::uint8_t> pattern;
};

Input MakeInput(std::size_t size) {
    std::mt19937 rng(12);
    Input input{std::vector<std::uint8_t>(size), {}};
    for (auto& b : input.buffer)
        b = static_cast<std::uint8_t>(rng());
    input.pattern.assign(input.buffer.end() - kPatternLength, input.buffer.end());
    return input;
}

void BM_FindMemory(benchmark::State& state, oxa::hal::FindMemoryFn form) {
    const Input input = MakeInput(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(form(input.buffer.data(), input.pattern.data(),
                                      static_cast<std::int32_t>(input.buffer.size()),
                                      static_cast<std::int32_t>(input.pattern.size())));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Memmem(benchmark::State& state) {
    const Input input = MakeInput(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(memmem(input.buffer.data(), input.buffer.size(),
                                        input.pattern.data(), input.pattern.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK_CAPTURE(BM_FindMemory, Generic, oxa::hal::FindMemoryGeneric)
    ->Arg(64)
    ->Arg(4096)
    ->Arg(65536);
BENCHMARK_CAPTURE(BM_FindMemory, Mmx, oxa::hal::FindMemoryMmx)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK_CAPTURE(BM_FindMemory, Sse2, oxa::hal::FindMemorySse2)->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Memmem)->Arg(64)->Arg(4096)->Arg(65536);

} // namespace
