#include "sevenzip/pipeline.h"

#include "sevenzip/limits.h"

#include <algorithm>

namespace oxa::unp::sevenzip {

Pipeline::Pipeline(IInArchive& archive, std::deque<Entry> plan, const SinkSettings& settings,
                   Budget& budget, const PasswordSource& password) {
    indices_.reserve(plan.size());
    for (Entry& entry : plan) {
        indices_.push_back(entry.index);
        slots_.push_back(Slot{std::move(entry)});
    }
    if (!indices_.empty()) {
        first_ = indices_.front();
        last_ = indices_.back();
    }
    thread_ = std::thread([this, &archive, &settings, &budget, &password] {
        Run(archive, settings, budget, password);
    });
}

Pipeline::~Pipeline() {
    stop_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard guard(lock_);
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void Pipeline::Run(IInArchive& archive, const SinkSettings& settings, Budget& budget,
                   const PasswordSource& password) {
    try {
        ExtractCallback callback(*this, settings, budget, password);
        (void)archive.Extract(indices_.data(), static_cast<uint32_t>(indices_.size()), 0,
                              &callback);
    } catch (...) {
        // Whatever was not finished is settled below.
    }
    EndRun(budget);
}

Pipeline::Slot* Pipeline::Find(uint32_t index) {
    auto it = std::ranges::lower_bound(slots_, index, {},
                                       [](const Slot& slot) { return slot.entry.index; });
    return it != slots_.end() && it->entry.index == index ? &*it : nullptr;
}

bool Pipeline::Room() const {
    return aheadItems_ < kAheadItems && aheadBytes_ < kAheadBytes && aheadFiles_ == 0;
}

Entry* Pipeline::Begin(uint32_t index) {
    std::unique_lock guard(lock_);
    begun_ = index;
    changed_.notify_all(); // a consumer may be waiting for an item the library passed over
    Slot* slot = Find(index);
    if (slot == nullptr || slot->entry.state != Entry::State::Waiting) return nullptr;
    changed_.wait(guard, [this] { return Stopping() || Room(); });
    if (Stopping()) return nullptr;
    slot->entry.state = Entry::State::Running;
    return &slot->entry;
}

void Pipeline::MarkFinished(Slot& slot) {
    slot.finished = true;
    const ItemSink* sink = slot.entry.sink ? &*slot.entry.sink : nullptr;
    if (sink != nullptr && !sink->decided() && sink->written() > 0) {
        slot.file = !sink->buffered();
        slot.bytes = sink->buffered() ? sink->written() : 0;
    }
    ++aheadItems_;
    aheadBytes_ += slot.bytes;
    if (slot.file) ++aheadFiles_;
}

void Pipeline::Finish(Entry& entry) {
    std::lock_guard guard(lock_);
    if (Slot* slot = Find(entry.index); slot != nullptr && !slot->finished) MarkFinished(*slot);
    changed_.notify_all();
}

// An item the library started but never finished is damaged, or not delivered when the budget
// stopped it; items it never reached stay waiting, for the consumer to plan again.
void Pipeline::EndRun(const Budget& budget) {
    std::lock_guard guard(lock_);
    for (Slot& slot : slots_) {
        if (slot.finished || slot.entry.state != Entry::State::Running) continue;
        if (budget.ok() && !Stopping()) {
            slot.entry.Fail(OXA_UNP_DATA_ERROR);
        } else {
            slot.entry.Decide(OXA_UNP_NOT_DELIVERED);
        }
        slot.entry.state = Entry::State::Done;
        MarkFinished(slot);
    }
    ended_ = true;
    changed_.notify_all();
}

std::optional<Entry> Pipeline::Take(uint32_t index) {
    std::unique_lock guard(lock_);
    while (!slots_.empty() && slots_.front().entry.index < index) {
        Slot& old = slots_.front();
        if (!old.finished) break; // still being decoded; never the case in rising order
        --aheadItems_;
        aheadBytes_ -= old.bytes;
        if (old.file) --aheadFiles_;
        slots_.pop_front();
    }
    Slot* slot = Find(index);
    if (slot == nullptr) return std::nullopt;
    changed_.wait(guard, [&] {
        return slot->finished || ended_ ||
               (slot->entry.state == Entry::State::Waiting && begun_ && *begun_ > index);
    });
    if (!slot->finished) return std::nullopt;
    std::optional<Entry> taken(std::move(slot->entry));
    --aheadItems_;
    aheadBytes_ -= slot->bytes;
    if (slot->file) --aheadFiles_;
    // Everything before it is gone by now (rising order), so it is the front.
    while (!slots_.empty() && &slots_.front() != slot)
        slots_.pop_front();
    slots_.pop_front();
    changed_.notify_all();
    return taken;
}

} // namespace oxa::unp::sevenzip
