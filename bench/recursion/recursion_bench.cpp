// Items per second through a 7z archive of 10,000 small files: oxaprobe scan (every container
// option on, the default bases) against clamscan with a one-line database over the same
// archive, in the same run. Both figures include program start and base loading; the archive
// is made once with 7z.
#include "oxa/platform/process_run.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kItems = 10'000;

class Fixture {
  public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "oxa-recursion-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder_ = pattern;
        fs::create_directory(folder_ + "/items");
        for (int i = 0; i < kItems; ++i)
            std::ofstream(folder_ + "/items/f" + std::to_string(i) + ".txt")
                << "small file number " << i << " with a line of text\n";
        Run({"sh", "-c", "cd '" + folder_ + "/items' && 7z a -bd -mx=1 ../items.7z . >/dev/null"});
        std::ofstream(folder_ + "/one.ndb")
            << "Oxa.Bench.NoMatch:0:*:4f58412d42454e43482d4e4f2d4d41544348\n";
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string archive() const { return folder_ + "/items.7z"; }
    std::string database() const { return folder_ + "/one.ndb"; }

    static bool Run(const std::vector<std::string>& argv) {
        auto output = oxa::platform::RunProgram(argv, 64u << 20);
        return output && output->exitCode == 0;
    }

  private:
    std::string folder_;
};

const Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_OxaprobeScan7z(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state)
        if (!Fixture::Run({OXAPROBE_PATH, "scan", fixture.archive()}))
            state.SkipWithError("oxaprobe failed");
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(kItems),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OxaprobeScan7z)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ClamscanScan7z(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        // Exit code 0 or 1 (found) are both fine; any answer counts as a run.
        oxa::platform::RunProgram({"clamscan", "--no-summary", "--disable-cache",
                                   "--max-files=20000", "-d", fixture.database(),
                                   fixture.archive()},
                                  64u << 20);
    }
    state.counters["items/s"] = benchmark::Counter(static_cast<double>(kItems),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClamscanScan7z)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
