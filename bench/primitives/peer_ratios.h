// Benchmark main for runs that measure our forms beside a peer in the same process: the usual
// console report, then one line per measured form giving its time as a multiple of the peer's
// run with the same arguments (below 1 means faster than the peer). With
// --benchmark_repetitions=N each side's fastest repetition counts, which damps the noise of a
// shared machine.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace oxa::bench {

class PeerRatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto [entry, fresh] =
                times_.try_emplace(run.benchmark_name(), run.GetAdjustedRealTime());
            if (!fresh && run.GetAdjustedRealTime() < entry->second) {
                entry->second = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Every run named "<subject>/<form>/<args>" against "<peer>/<args>".
    void PrintRatios(const std::string& subject, const std::string& peer) const {
        for (const auto& [name, time] : times_) {
            if (name.rfind(subject + "/", 0) != 0) continue;
            const auto argsAt = name.find('/', subject.size() + 1);
            if (argsAt == std::string::npos) continue;
            const auto peerRun = times_.find(peer + name.substr(argsAt));
            if (peerRun == times_.end() || peerRun->second <= 0) continue;
            std::printf("%-44s time %.2fx %s\n", name.c_str(), time / peerRun->second,
                        peer.c_str());
        }
    }

  private:
    std::map<std::string, double> times_;
};

struct PeerPair {
    const char* subject;
    const char* peer;
};

// Runs the registered benchmarks, then prints the ratios of each pair.
inline int RunWithRatios(int argc, char** argv, std::initializer_list<PeerPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeerRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const PeerPair& pair : pairs)
        reporter.PrintRatios(pair.subject, pair.peer);
    benchmark::Shutdown();
    return 0;
}

} // namespace oxa::bench
