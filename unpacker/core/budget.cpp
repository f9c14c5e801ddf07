#include "core/budget.h"

#include "core/break_flags.h"

#include <algorithm>

namespace oxa::unp {

std::string_view RefusalName(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return "none";
    case Refusal::Items:
        return "items";
    case Refusal::Bytes:
        return "decoded bytes";
    case Refusal::Ratio:
        return "decoded bytes per input byte";
    case Refusal::Depth:
        return "folder depth";
    case Refusal::Chain:
        return "chain length";
    case Refusal::Stopped:
        return "stopped";
    case Refusal::Time:
        return "time in milliseconds";
    }
    return "unknown";
}

Budget::Budget(const BudgetLimits& limits, std::uint64_t inputSize, Clock::time_point (*now)())
    : limits_(limits), inputSize_(inputSize), now_(now), start_(now()) {}

bool Budget::Refuse(Refusal refusal, std::uint64_t value, std::uint64_t limit) {
    if (refusal_ != Refusal::None) return false;
    refusal_ = refusal;
    why_ = std::string(RefusalName(refusal));
    if (refusal != Refusal::Stopped)
        why_ += ": " + std::to_string(value) + " exceed " + std::to_string(limit);
    return false;
}

bool Budget::PollNow() {
    if ((limits_.stop != nullptr && limits_.stop->load(std::memory_order_relaxed)) ||
        BreakSet(limits_.breakFlag))
        return Refuse(Refusal::Stopped, 0, 0);
    if (limits_.timeLimit.count() > 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start_);
        if (spent > limits_.timeLimit)
            return Refuse(Refusal::Time, static_cast<std::uint64_t>(spent.count()),
                          static_cast<std::uint64_t>(limits_.timeLimit.count()));
    }
    return true;
}

bool Budget::Poll() {
    return ok() && PollNow();
}

bool Budget::TakeItem() {
    if (!ok()) return false;
    if (items_ >= limits_.maxItems) return Refuse(Refusal::Items, items_ + 1, limits_.maxItems);
    ++items_;
    return PollNow();
}

bool Budget::Produce(std::uint64_t bytes) {
    if (!ok()) return false;
    if (bytes > limits_.maxBytes - std::min(produced_, limits_.maxBytes)) {
        produced_ = bytes > UINT64_MAX - produced_ ? UINT64_MAX : produced_ + bytes;
        return Refuse(Refusal::Bytes, produced_, limits_.maxBytes);
    }
    produced_ += bytes;
    // Checked by division, so that no product can wrap.
    if (limits_.maxRatio > 0 && inputSize_ > 0 && produced_ / inputSize_ > limits_.maxRatio)
        return Refuse(Refusal::Ratio, produced_ / inputSize_, limits_.maxRatio);
    if (produced_ < nextPoll_) return true;
    nextPoll_ = produced_ + kBudgetPollBytes;
    return PollNow();
}

bool Budget::EnterDepth(std::uint32_t depth) {
    if (!ok()) return false;
    if (depth > limits_.maxDepth) return Refuse(Refusal::Depth, depth, limits_.maxDepth);
    return true;
}

bool Budget::FollowChain(std::uint64_t length) {
    if (!ok()) return false;
    if (length > limits_.maxChain) return Refuse(Refusal::Chain, length, limits_.maxChain);
    return PollNow();
}

} // namespace oxa::unp
