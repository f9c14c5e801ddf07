// Timing for the benches that run a peer tool in the same run: the best of three wall-clock
// runs of a piece of work, in seconds, to keep page-cache and scheduling noise out of the
// figures.
#pragma once

#include <algorithm>
#include <chrono>

namespace oxa::bench {

template <typename Work> double Seconds(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Work> double BestOf(Work&& work, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

} // namespace oxa::bench
