// Decoding on a thread of its own, one library extraction over every wanted item from a start
// index to the end, in archive order, while the caller scans the items already decoded. Only a
// few finished items may wait to be taken (kAheadItems, kAheadBytes, one temporary file), so a
// solid block is never held whole: memory and disk stay bounded whatever the archive declares,
// and decoding overlaps scanning.
#pragma once

#include "core/budget.h"
#include "core/item_sink.h"
#include "sevenzip/abi.h"
#include "sevenzip/batch.h"
#include "sevenzip/callbacks.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace oxa::unp::sevenzip {

class Pipeline final : public ItemFeed {
  public:
    // Starts decoding `plan` (entries in rising index order, all waiting). Everything passed
    // must outlive the pipeline; the budget is the decoding thread's until the pipeline ends.
    Pipeline(IInArchive& archive, std::deque<Entry> plan, const SinkSettings& settings,
             Budget& budget, const PasswordSource& password);
    // Stops decoding at the next poll and waits for the thread; unclaimed items are removed.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // The finished entry of `index`, once decoded; nothing when decoding ended or passed the
    // item over without reaching it. Indices are taken in rising order.
    std::optional<Entry> Take(uint32_t index);
    [[nodiscard]] uint32_t first() const { return first_; }
    [[nodiscard]] bool Plans(uint32_t index) const { return index >= first_ && index <= last_; }

    Entry* Begin(uint32_t index) override;
    void Finish(Entry& entry) override;
    [[nodiscard]] bool Stopping() const override { return stop_.load(std::memory_order_relaxed); }

  private:
    struct Slot {
        Entry entry;
        bool finished = false; // handed back by the library (or given up at the end)
        uint64_t bytes = 0;    // held in an item buffer while it waits
        bool file = false;     // held in a temporary file while it waits
    };
    void Run(IInArchive& archive, const SinkSettings& settings, Budget& budget,
             const PasswordSource& password);
    void EndRun(const Budget& budget);
    void MarkFinished(Slot& slot);
    [[nodiscard]] bool Room() const;
    Slot* Find(uint32_t index);

    std::vector<uint32_t> indices_;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    std::atomic<bool> stop_{false};

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;        // waiting, running and finished, in index order
    std::optional<uint32_t> begun_; // the last index the library began
    uint64_t aheadItems_ = 0;       // finished and not yet taken
    uint64_t aheadBytes_ = 0;       // of those, in item buffers
    uint64_t aheadFiles_ = 0;       // of those, in temporary files
    bool ended_ = false;            // the extraction returned

    std::thread thread_; // last: started once everything above exists
};

} // namespace oxa::unp::sevenzip
