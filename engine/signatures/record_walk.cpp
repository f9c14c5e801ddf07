#include "record_walk.h"

#include <chrono>
#include <thread>
#include <vector>

namespace oxa::engine::signatures {
namespace {

class Pause {
  public:
    explicit Pause(std::optional<std::size_t> at) : at_(at) {}
    // Called with each index the walk reaches (or passes without running).
    void Reached(std::size_t index) {
        if (!at_ || done_ || index < *at_) return;
        done_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    std::optional<std::size_t> at_;
    bool done_ = false;
};

} // namespace

std::optional<std::size_t> FirstMatch(const SegmentContext& context,
                                      std::span<const bases::BinRecord> records,
                                      const WalkOptions& options) {
    Pause pause(options.pauseAt);
    if (options.index == nullptr) {
        for (std::size_t r = 0; r < records.size(); ++r) {
            pause.Reached(r);
            if (RecordMatches(context, records[r])) return r;
        }
        return std::nullopt;
    }
    std::vector<std::uint32_t> candidates;
    options.index->Candidates(context.areas, candidates);
    for (const std::uint32_t r : candidates) {
        pause.Reached(r);
        if (r < records.size() && RecordMatches(context, records[r])) return r;
    }
    if (!records.empty()) pause.Reached(records.size() - 1);
    return std::nullopt;
}

} // namespace oxa::engine::signatures
