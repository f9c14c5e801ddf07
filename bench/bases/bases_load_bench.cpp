// Loading large bases: 100,000 signature records (two segments each, patterns of 4 to 64
// bytes, a tenth of them repeated so that sharing finds slots) and 50,000 script records
// (one to three strings, keys from 2,000 values). Measured from payloads in memory (parse and
// sort) and from a bases folder (container check, LZMA decoding, parse and sort).
#include "base_loader.h"
#include "container_writer.h"
#include "payload_parsers.h"
#include "payload_writer.h"
#include "primitives_binding.h"
#include "private_key.h"
#include "text_sort.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace b = oxa::engine::bases;

using oxa::oxabase::PayloadWriter;

std::vector<std::uint8_t> SignaturePayload(std::size_t count) {
    std::mt19937 random(1);
    std::vector<std::vector<std::uint8_t>> repeated(500);
    for (auto& pattern : repeated) {
        pattern.resize(17 + random() % 48);
        for (auto& byte : pattern)
            byte = static_cast<std::uint8_t>(random());
    }
    PayloadWriter w("BIN1");
    w.U32(static_cast<std::uint32_t>(count));
    for (std::size_t r = 0; r < count; ++r) {
        w.Short("Win32/Bench.Record" + std::to_string(r)).U8(r % 3 == 0 ? 0 : 2).U8(2).U8(1).U32(0);
        for (int s = 0; s < 2; ++s) {
            std::vector<std::uint8_t> pattern;
            if (random() % 10 == 0) {
                pattern = repeated[random() % repeated.size()];
            } else {
                pattern.resize(4 + random() % 61);
                for (auto& byte : pattern)
                    byte = static_cast<std::uint8_t>(random());
            }
            w.Segment(1, 1, 1, 0, 0, pattern);
        }
        w.Cure(1, 12, {0, 0, 0, 0, 0}, 0);
    }
    return w.Take();
}

std::vector<std::uint8_t> ScriptPayload(std::size_t count) {
    std::mt19937 random(2);
    PayloadWriter w("SCR1");
    w.U32(static_cast<std::uint32_t>(count));
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t strings = 1 + random() % 3;
        w.Short("Script/Bench.Record" + std::to_string(r))
            .U8(1)
            .U8(static_cast<std::uint8_t>(strings))
            .U8(0);
        for (std::size_t s = 0; s < strings; ++s) {
            const unsigned key = random() % 2000;
            std::string text = {static_cast<char>('A' + key % 40),
                                static_cast<char>('0' + key / 40)};
            text += "STRING" + std::to_string(random() % 20000);
            w.Short(text);
        }
    }
    return w.Take();
}

const std::vector<std::uint8_t>& Signatures() {
    static const auto payload = SignaturePayload(100000);
    return payload;
}
const std::vector<std::uint8_t>& Scripts() {
    static const auto payload = ScriptPayload(50000);
    return payload;
}

void BM_ParseAndSortPayloads(benchmark::State& state) {
    for (auto _ : state) {
        b::BaseTables tables;
        auto signatures = b::ParsePayload(Signatures(), tables);
        auto scripts = b::ParsePayload(Scripts(), tables);
        b::SortTextTables(tables);
        if (!signatures || !scripts || *signatures + *scripts != 150000)
            state.SkipWithError("payload refused");
        benchmark::DoNotOptimize(tables.Scripts().index.data());
    }
    state.counters["records"] = 150000;
}
BENCHMARK(BM_ParseAndSortPayloads)->Unit(benchmark::kMillisecond);

void BM_LoadBasesFolder(benchmark::State& state) {
    const auto key =
        oxa::oxabase::ReadPrivateKey(OXA_SOURCE_DIR "/tests/keys/container-test.key.pem");
    if (!key) {
        state.SkipWithError("no test key");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / "oxa-bases-bench";
    std::filesystem::create_directories(folder);
    for (const auto& [name, payload] :
         {std::pair{"signatures.avb", &Signatures()}, std::pair{"scripts.avb", &Scripts()}}) {
        oxa::oxabase::PackOptions options;
        options.kindWord = "Base";
        const auto container = oxa::oxabase::BuildContainer(
            *payload, *key, options, oxa::oxabase::HalPrimitives().crc32Update);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(container->data()),
                   static_cast<std::streamsize>(container->size()));
    }
    const b::LoadEnvironment environment{oxa::oxabase::HalPrimitives(),
                                         oxa::engine::module_file::EnginePublicKey(),
                                         nullptr,
                                         nullptr,
                                         {}};
    for (auto _ : state) {
        b::BaseTables tables;
        if (b::LoadAll(tables, folder.string(), environment) != 150000)
            state.SkipWithError("bases refused");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadBasesFolder)->Unit(benchmark::kMillisecond);

// The sort alone on the script keys, for comparison with std::stable_sort of the same keys.
void BM_ExchangeSortOrder(benchmark::State& state) {
    std::mt19937 random(3);
    std::vector<std::uint16_t> keys(50000);
    for (auto& key : keys)
        key = static_cast<std::uint16_t>(random() % 2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(b::ExchangeSortOrder(keys).data());
}
BENCHMARK(BM_ExchangeSortOrder)->Unit(benchmark::kMillisecond);

void BM_StableSortPeer(benchmark::State& state) {
    std::mt19937 random(3);
    std::vector<std::uint16_t> keys(50000);
    for (auto& key : keys)
        key = static_cast<std::uint16_t>(random() % 2000);
    for (auto _ : state) {
        std::vector<std::int32_t> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::int32_t>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t x, std::int32_t y) { return keys[x] < keys[y]; });
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_StableSortPeer)->Unit(benchmark::kMillisecond);

} // namespace
