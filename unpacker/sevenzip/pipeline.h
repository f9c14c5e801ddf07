// Decoding on a thread of its own, one library extraction over every wanted item from a start
// index to the end, in archive order, while the caller scans the items already decoded. Only a
// few finished items may wait to be taken (kAheadItems, kAheadBytes, one temporary file), so a
// solid block is never held whole: memory and disk stay bounded whatever the archive declares,
// and decoding overlaps scanning. An item's entry exists only from the moment the library
// reaches it until it is taken, and a waiting caller is woken for a few finished items at a
// time (kWakeItems, kWakeBytes), not for each: an archive of many small items costs neither
// memory for every item up front nor two thread switches per item.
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
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace oxa::unp::sevenzip {

class Pipeline final : public ItemFeed {
  public:
    // The waiting entry of a planned item, made when the library reaches it (on the decoding
    // thread).
    using Describe = std::function<Entry(uint32_t index)>;
    // One extraction of the planned items through the callback: the library's, or a decoder of
    // our own that drives the callback as the library would.
    using Extraction =
        std::function<HRESULT(std::span<const uint32_t> plan, IArchiveExtractCallback& callback)>;

    // Starts decoding the items of `plan` (indices in rising order); a plan of one item is
    // decoded before the constructor returns. Everything passed must outlive the pipeline; the
    // budget is the decoding thread's until the pipeline ends.
    Pipeline(Extraction extraction, std::vector<uint32_t> plan, Describe describe,
             const SinkSettings& settings, Budget& budget, const PasswordSource& password);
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
    void Run(const SinkSettings& settings, Budget& budget, const PasswordSource& password);
    void EndRun(const Budget& budget);
    void MarkFinished(Slot& slot);
    [[nodiscard]] bool Room() const;
    [[nodiscard]] bool Planned(uint32_t index) const;
    Slot* Find(uint32_t index);
    // Whether the item the caller waits for can be answered now (finished, passed over, or
    // decoding ended).
    [[nodiscard]] bool Answerable(uint32_t index);
    // Wakes a waiting caller whose item can be answered; `now` also for a lone finished item.
    void WakeCaller(bool now);

    Extraction extraction_;
    std::vector<uint32_t> indices_;
    Describe describe_;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    std::atomic<bool> stop_{false};

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;         // running and finished, in index order
    std::optional<uint32_t> begun_;  // the last index the library began
    std::optional<uint32_t> wanted_; // the index the caller waits for
    std::optional<uint32_t> made_;   // the last index given an entry
    uint64_t aheadItems_ = 0;        // finished and not yet taken
    uint64_t aheadBytes_ = 0;        // of those, in item buffers
    uint64_t aheadFiles_ = 0;        // of those, in temporary files
    bool ended_ = false;             // the extraction returned

    std::thread thread_; // last: started once everything above exists
};

} // namespace oxa::unp::sevenzip
