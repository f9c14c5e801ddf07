// The phases of loading one signature base, each timed alone: reading and decoding its
// container, parsing the payload into fresh tables, and building the prefilter of its records.
// scale.sh runs it on the 100,000-record base it compiles (OXA_BENCH_BASE=FILE.avb), so the
// load figure it prints beside clamscan's can be read phase by phase.
#include "base_tables.h"
#include "crc32_two_lane.h"
#include "modexp.h"
#include "module_file/module_file_loader.h"
#include "payload_parsers.h"
#include "signature_index.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace oxa::engine;

std::string BasePath() {
    const char* path = std::getenv("OXA_BENCH_BASE");
    return path == nullptr ? std::string() : std::string(path);
}

module_file::Primitives HalPrimitives() {
    return {&oxa::hal::CRC32UpdateClmul, &oxa::hal::ModExpImpl};
}

std::vector<std::uint8_t> DecodedPayload(benchmark::State& state) {
    auto payload = module_file::DecodeContainerFile(BasePath(), HalPrimitives(),
                                                    module_file::EnginePublicKey());
    if (!payload) {
        state.SkipWithError(("OXA_BENCH_BASE: " + payload.error().message).c_str());
        return {};
    }
    return std::move(*payload);
}

void BM_DecodeContainer(benchmark::State& state) {
    if (DecodedPayload(state).empty()) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodedPayload(state));
}

void BM_ParsePayload(benchmark::State& state) {
    const std::vector<std::uint8_t> payload = DecodedPayload(state);
    if (payload.empty()) return;
    for (auto _ : state) {
        auto tables = std::make_unique<bases::BaseTables>();
        benchmark::DoNotOptimize(bases::ParsePayload(payload, *tables));
        state.PauseTiming();
        tables.reset();
        state.ResumeTiming();
    }
}

void BM_BuildIndex(benchmark::State& state) {
    const std::vector<std::uint8_t> payload = DecodedPayload(state);
    if (payload.empty()) return;
    bases::BaseTables tables;
    (void)bases::ParsePayload(payload, tables);
    const auto& records = tables.DosRecords().empty() ? tables.Win32Records() : tables.DosRecords();
    for (auto _ : state) {
        auto index = std::make_unique<signatures::SignatureIndex>(tables, records);
        benchmark::DoNotOptimize(index.get());
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_DecodeContainer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
