// Objects per second of AVEScanFile on 10,000 small files (text, binary and small executables
// alike, 200 bytes to 8 KiB) with empty bases: the cost every object pays for opening,
// classification, dispatch and closing. clamscan scans the same files in the same run with a
// one-line .ndb database, so its figure is its own per-file cost too.
#include "engine_library.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/text.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;

struct Corpus {
    std::string folder;
    std::vector<std::u16string> names;

    Corpus() {
        std::string pattern = (fs::temp_directory_path() / "oxa-dispatch-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        fs::create_directory(folder + "/files");
        fs::create_directory(folder + "/bases");
        std::mt19937 random(1234);
        std::ifstream clam("/usr/share/clamav-testfiles/clam.exe", std::ios::binary);
        const std::string exe((std::istreambuf_iterator<char>(clam)), {});
        for (int i = 0; i < kFiles; ++i) {
            const std::size_t size = 200 + random() % 8000;
            std::string bytes;
            switch (i % 3) {
            case 0: // text
                for (std::size_t j = 0; j < size; ++j)
                    bytes.push_back(static_cast<char>(j % 61 == 60 ? '\n' : 'a' + random() % 26));
                break;
            case 1: // binary
                for (std::size_t j = 0; j < size; ++j)
                    bytes.push_back(static_cast<char>(random()));
                break;
            default: // a small executable with a varying tail
                bytes = exe + std::string(size % 512, static_cast<char>(i));
            }
            const std::string path = folder + "/files/f" + std::to_string(i);
            std::ofstream(path, std::ios::binary) << bytes;
            names.push_back(oxa::platform::Utf8ToUtf16(path));
        }
        std::ofstream(folder + "/one.ndb")
            << "Bench.Marker:0:*:4f58414d4f544f522d42454e43482d4d41524b4552\n";
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

void BM_AVEScanFile(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    auto engine = oxa::probe::EngineLibrary::Load(std::string(OXA_DIST_DIR) + "/");
    if (!engine) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    TEngineInfo info{};
    const std::string dist = std::string(OXA_DIST_DIR) + "/";
    const std::string bases = corpus.folder + "/bases/";
    const std::int32_t handle =
        engine->init(dist.c_str(), bases.c_str(), 0, nullptr, nullptr, nullptr, &info);
    if (handle == 0) {
        state.SkipWithError("AVEInit failed");
        return;
    }
    const TScanOptions options{};
    char virus[OXA_VIRUS_NAME_SIZE];
    std::int64_t objects = 0;
    for (auto _ : state) {
        for (const std::u16string& name : corpus.names) {
            TScanResult result{};
            benchmark::DoNotOptimize(engine->scanFile(handle, name.c_str(), OXA_ACTION_CHECK, -1,
                                                      &options, virus, &result));
            objects += result.ObjectsScanned;
        }
    }
    engine->unLoad(handle);
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AVEScanFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Clamscan(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    std::int64_t files = 0;
    for (auto _ : state) {
        auto run =
            oxa::platform::RunProgram({"clamscan", "--no-summary", "--quiet", "-d",
                                       corpus.folder + "/one.ndb", "-r", corpus.folder + "/files"});
        if (!run) {
            state.SkipWithError("clamscan did not run");
            return;
        }
        files += kFiles;
    }
    state.counters["objects/s"] =
        benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Clamscan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
