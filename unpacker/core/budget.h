// What one open container may cost, enforced in one place: items, decoded bytes (kept or
// thrown away), bytes per input byte, folder depth, chain length, a stop flag and a time
// limit. Readers report as they go; the first refusal sticks and says why, so a reader only
// has to stop when an answer is false.
//
// A request budget shared by the caller (oxa/unpacker.h) is charged the same decoded bytes and
// its deadline polled with the stop flag; once any container of the request met one of its
// bounds, every container of that request refuses.
//
// Stop and time are polled at a fixed stride (every kBudgetPollBytes produced, every item
// and every Poll call), never per byte.
#pragma once

#include "core/limits.h"
#include "oxa/unpacker.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxa::unp {

enum class Refusal : std::uint8_t { None, Items, Bytes, Ratio, Depth, Chain, Stopped, Time };

[[nodiscard]] std::string_view RefusalName(Refusal refusal);

struct BudgetLimits {
    std::uint64_t maxItems = kMaxItems;
    std::uint64_t maxBytes = kMaxProducedBytes;
    std::uint64_t maxRatio = kMaxRatio; // 0: none
    std::uint32_t maxDepth = kMaxDirectoryDepth;
    std::uint64_t maxChain = kMaxChainLength;
    std::chrono::milliseconds timeLimit = kNoTimeLimit; // 0: none
    const std::atomic<bool>* stop = nullptr;            // set by another thread to stop
    const volatile std::uint8_t* breakFlag = nullptr;   // the caller's break byte, if watched
    OxaUnpRequestBudget* request = nullptr;             // the caller's request budget, if shared
};

class Budget {
  public:
    using Clock = std::chrono::steady_clock;
    // `inputSize` is the container's size, for the ratio.
    explicit Budget(const BudgetLimits& limits = {}, std::uint64_t inputSize = 0,
                    Clock::time_point (*now)() = &Clock::now);

    // One more item handed out or walked (skipped ones too).
    [[nodiscard]] bool TakeItem();
    // Decoded bytes, whether kept or thrown away.
    [[nodiscard]] bool Produce(std::uint64_t bytes);
    // A folder `depth` levels below the root is about to be entered.
    [[nodiscard]] bool EnterDepth(std::uint32_t depth);
    // A chain of records has reached `length` links.
    [[nodiscard]] bool FollowChain(std::uint64_t length);
    // The stop flag and the clock; for loops that produce nothing (header scans).
    [[nodiscard]] bool Poll();

    [[nodiscard]] bool ok() const { return refusal_ == Refusal::None; }
    [[nodiscard]] Refusal refusal() const { return refusal_; }
    // One line: which limit and the figures ("decoded bytes: 68719476737 exceed 68719476736").
    [[nodiscard]] const std::string& why() const { return why_; }
    [[nodiscard]] std::uint64_t items() const { return items_; }
    [[nodiscard]] std::uint64_t produced() const { return produced_; }

  private:
    bool Refuse(Refusal refusal, std::uint64_t value, std::uint64_t limit);
    bool PollNow();
    bool ChargeRequest(std::uint64_t bytes);
    bool PollRequest();
    bool RefuseRequest(std::int32_t why, std::uint64_t value, std::uint64_t limit);
    bool RefuseForRequest(std::int32_t why, std::uint64_t value, std::uint64_t limit);

    BudgetLimits limits_;
    std::uint64_t inputSize_;
    Clock::time_point (*now_)();
    Clock::time_point start_;
    std::uint64_t items_ = 0;
    std::uint64_t produced_ = 0;
    std::uint64_t nextPoll_ = kBudgetPollBytes;
    Refusal refusal_ = Refusal::None;
    std::string why_;
};

} // namespace oxa::unp
