// The archive loop guard: an inner archive held in memory that repeats the previous item
// (same size and check value) is skipped and counted; a run of more than kLoopBombRepeats
// repeats marks the container as a loop bomb. The verdict is latched when the run passes the
// bound, so a different item after the run does not undo it.
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>

namespace oxa::engine::recursion {

class RepeatGuard {
  public:
    // True: the item repeats the previous one and is skipped.
    bool Repeats(std::int64_t size, std::uint32_t checkValue);
    [[nodiscard]] bool bomb() const { return bomb_; }

  private:
    std::int64_t previousSize_ = 0;
    std::uint32_t previousValue_ = 0;
    std::uint32_t repeats_ = 0;
    bool bomb_ = false;
};

// Whether the item's bytes take part in the guard: in memory, not empty, an archive (type
// 1..99).
bool GuardedItem(const TScanObject& item);

inline constexpr char kLoopBombName[] = "ARCH/LoopBomb";

// The container becomes at least suspicious; the name is set only when it has none.
void MarkLoopBomb(TScanObject& container);

} // namespace oxa::engine::recursion
