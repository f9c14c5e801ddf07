// FilterText over 64 KiB of script-like text, each form, with the engine's buffers.
#include "filter_text.h"

#include <array>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCapacity = 65536;

std::string ScriptText() {
    const std::string line = "  Set objShell = CreateObject(\"WScript.Shell\") ' run it\r\n";
    std::string text;
    while (text.size() + line.size() <= kCapacity)
        text += line;
    text.resize(kCapacity, ' ');
    return text;
}

void RunForm(benchmark::State& state, oxa::hal::FilterTextFn form) {
    const std::string text = ScriptText();
    std::vector<uint8_t> flat(kCapacity);
    std::vector<uint8_t> storage(oxa::hal::kFilterLineSlots * 260);
    std::array<uint8_t*, oxa::hal::kFilterLineSlots> lines{};
    for (int32_t k = 0; k < oxa::hal::kFilterLineSlots; ++k)
        lines[k] = storage.data() + k * 260 + 4;
    std::array<int32_t, oxa::hal::kFilterLineSlots> starts{};
    int32_t count = 0;
    int32_t flatLength = 0;
    for (auto _ : state) {
        form(flat.data(), reinterpret_cast<const uint8_t*>(text.data()), starts.data(),
             lines.data(), &count, &flatLength, static_cast<uint32_t>(text.size()), kCapacity);
        benchmark::DoNotOptimize(flatLength);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_FilterTextGeneric(benchmark::State& s) {
    RunForm(s, &oxa::hal::FilterTextGeneric);
}
void BM_FilterTextMmx(benchmark::State& s) {
    RunForm(s, &oxa::hal::FilterTextMmx);
}
void BM_FilterTextSse2(benchmark::State& s) {
    RunForm(s, &oxa::hal::FilterTextSse2);
}
BENCHMARK(BM_FilterTextGeneric);
BENCHMARK(BM_FilterTextMmx);
BENCHMARK(BM_FilterTextSse2);

} // namespace
