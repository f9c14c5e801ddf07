/*
 * Counts what a container consumes and refuses once a limit is passed. The public checks first
 * test ok(), then their own limit, and except for EnterDepth go on to PollNow, which looks at the
 * shared request, the stop signals and the time. Refuse and RefuseForRequest keep the first reason
 * and return false, so a check can return their result directly. The request's counters are shared
 * between containers and are touched only through atomic operations.
 */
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

// A later refusal leaves reason and text as they are. An eleventh item under a limit of 10 reads
// "items: 11 exceed 10".
bool Budget::Refuse(Refusal refusal, std::uint64_t value, std::uint64_t limit) {
    if (refusal_ != Refusal::None) return false;
    refusal_ = refusal;
    why_ = std::string(RefusalName(refusal));
    if (refusal != Refusal::Stopped)
        why_ += ": " + std::to_string(value) + " exceed " + std::to_string(limit);
    return false;
}

// The request's first refusal is recorded for the caller and for the other containers.
bool Budget::RefuseRequest(std::int32_t why, std::uint64_t value, std::uint64_t limit) {
    std::int32_t open = OXA_UNP_REQUEST_OPEN;
    // Only the first container to refuse replaces the open state; for the others the exchange
    // fails and its result is not needed. The release pairs with the acquire load in PollRequest.
    __atomic_compare_exchange_n(&limits_.request->refusal, &open, why, false, __ATOMIC_RELEASE,
                                __ATOMIC_RELAXED);
    return RefuseForRequest(why, value, limit);
}

bool Budget::RefuseForRequest(std::int32_t why, std::uint64_t value, std::uint64_t limit) {
    if (refusal_ != Refusal::None) return false;
    refusal_ = why == OXA_UNP_REQUEST_TIME ? Refusal::Time : Refusal::Bytes;
    why_ = why == OXA_UNP_REQUEST_TIME ? "the request's time is up" : "the request's decoded bytes";
    // A limit of 0 means there are no figures to add.
    if (limit > 0) why_ += ": " + std::to_string(value) + " exceed " + std::to_string(limit);
    return false;
}

bool Budget::ChargeRequest(std::uint64_t bytes) {
    OxaUnpRequestBudget* request = limits_.request;
    if (request == nullptr) return true;
    // The sum includes this charge, so of several containers charging at once, the one that
    // crosses the bound sees it. A refused charge is not taken back.
    const std::uint64_t total = __atomic_add_fetch(&request->decodedBytes, bytes, __ATOMIC_RELAXED);
    const std::uint64_t bound = __atomic_load_n(&request->maxDecodedBytes, __ATOMIC_RELAXED);
    if (bound > 0 && total > bound) return RefuseRequest(OXA_UNP_REQUEST_BYTES, total, bound);
    return true;
}

bool Budget::PollRequest() {
    OxaUnpRequestBudget* request = limits_.request;
    if (request == nullptr) return true;
    const std::int32_t refused = __atomic_load_n(&request->refusal, __ATOMIC_ACQUIRE);
    const std::int64_t deadline = __atomic_load_n(&request->deadline, __ATOMIC_RELAXED);
    if (refused == OXA_UNP_REQUEST_OPEN && deadline > 0) {
        // The deadline is compared as nanoseconds since the epoch of the clock behind now_, so it
        // has to be set from that same clock. 0 means none.
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now_().time_since_epoch()).count();
        if (now >= deadline) return RefuseRequest(OXA_UNP_REQUEST_TIME, 0, 0);
    }
    if (refused == OXA_UNP_REQUEST_OPEN) return true;
    // Another container of the request met a bound: this one stops too, for the same reason.
    return RefuseForRequest(refused, 0, 0);
}

bool Budget::PollNow() {
    // The request comes first, so its reason wins over a break or this container's own time limit.
    if (!PollRequest()) return false;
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
    // The refused item is named in the message but not counted.
    if (items_ >= limits_.maxItems) return Refuse(Refusal::Items, items_ + 1, limits_.maxItems);
    ++items_;
    return PollNow();
}

bool Budget::Produce(std::uint64_t bytes) {
    if (!ok()) return false;
    // The minimum keeps the remainder from wrapping. With a limit of 100 and 90 produced, 10 more
    // bytes pass and 11 are refused, reported as 101.
    if (bytes > limits_.maxBytes - std::min(produced_, limits_.maxBytes)) {
        produced_ = bytes > UINT64_MAX - produced_ ? UINT64_MAX : produced_ + bytes;
        return Refuse(Refusal::Bytes, produced_, limits_.maxBytes);
    }
    produced_ += bytes;
    // Charged only after the container's own limit has passed, so a chunk refused above never
    // reaches the request's total.
    if (!ChargeRequest(bytes)) return false;
    // Checked by division, so that no product can wrap.
    if (limits_.maxRatio > 0 && inputSize_ > 0 && produced_ / inputSize_ > limits_.maxRatio)
        return Refuse(Refusal::Ratio, produced_ / inputSize_, limits_.maxRatio);
    // Small chunks skip the clock and the flags until the next poll mark is reached.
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
    // Polls at each link, so a long chain that yields no bytes can still be stopped.
    return PollNow();
}

} // namespace oxa::unp
