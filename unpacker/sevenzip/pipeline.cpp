#include "sevenzip/pipeline.h"

#include "sevenzip/limits.h"

#include <algorithm>

namespace oxa::unp::sevenzip {

Pipeline::Pipeline(Extraction extraction, std::vector<uint32_t> plan, Describe describe,
                   const SinkSettings& settings, Budget& budget, const PasswordSource& password)
    : extraction_(std::move(extraction)), indices_(std::move(plan)),
      describe_(std::move(describe)) {
    if (!indices_.empty()) {
        first_ = indices_.front();
        last_ = indices_.back();
    }
    // A plan of one item gains nothing from a thread: the caller waits for that item whole
    // (Take answers finished items only), and with nothing ahead of it the decoder never waits
    // for room. It is decoded here, sparing a thread's start and end per walk.
    if (indices_.size() == 1) {
        Run(settings, budget, password);
        return;
    }
    thread_ =
        std::thread([this, &settings, &budget, &password] { Run(settings, budget, password); });
}

Pipeline::~Pipeline() {
    stop_.store(true, std::memory_order_relaxed);
    {
        std::lock_guard guard(lock_);
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void Pipeline::Run(const SinkSettings& settings, Budget& budget, const PasswordSource& password) {
    try {
        ExtractCallback callback(*this, settings, budget, password);
        (void)extraction_(indices_, callback);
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

bool Pipeline::Planned(uint32_t index) const {
    return std::ranges::binary_search(indices_, index);
}

bool Pipeline::Room() const {
    return aheadItems_ < kAheadItems && aheadBytes_ < kAheadBytes && aheadFiles_ == 0;
}

// An item the library began is answered once finished; one it never began is passed over once
// the library began a later one.
bool Pipeline::Answerable(uint32_t index) {
    if (ended_) return true;
    if (const Slot* slot = Find(index)) return slot->finished;
    return begun_ && *begun_ > index;
}

void Pipeline::WakeCaller(bool now) {
    if (!wanted_ || !Answerable(*wanted_)) return;
    const bool batch = aheadItems_ >= kWakeItems || aheadBytes_ >= kWakeBytes || aheadFiles_ > 0;
    if (now || batch || Find(*wanted_) == nullptr) changed_.notify_all();
}

Entry* Pipeline::Begin(uint32_t index) {
    std::unique_lock guard(lock_);
    begun_ = index;
    if (!Planned(index) || (made_ && index <= *made_)) {
        // Not kept (or begun before), yet decoded all the same, which may take long: a caller
        // with its item ready goes on meanwhile.
        WakeCaller(true);
        return nullptr;
    }
    Entry entry = describe_(index);
    const bool large = !entry.declaredSize || *entry.declaredSize > kWakeBytes;
    WakeCaller(large || !Room());
    changed_.wait(guard, [this] { return Stopping() || Room(); });
    if (Stopping()) return nullptr;
    made_ = index;
    Slot& slot = slots_.emplace_back(Slot{std::move(entry)});
    slot.entry.state = Entry::State::Running;
    return &slot.entry;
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
    WakeCaller(entry.index == last_);
}

// An item the library started but never finished is damaged, or not delivered when the budget
// stopped it; items it never reached were never begun, for the consumer to plan again.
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
    bool dropped = false;
    while (!slots_.empty() && slots_.front().entry.index < index) {
        Slot& old = slots_.front();
        if (!old.finished) break; // still being decoded; never the case in rising order
        --aheadItems_;
        aheadBytes_ -= old.bytes;
        if (old.file) --aheadFiles_;
        slots_.pop_front();
        dropped = true;
    }
    if (dropped) changed_.notify_all(); // room for the decoder
    if (!Planned(index)) return std::nullopt;
    wanted_ = index;
    changed_.wait(guard, [&] { return Answerable(index); });
    wanted_.reset();
    Slot* slot = Find(index);
    if (slot == nullptr || !slot->finished) return std::nullopt;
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
