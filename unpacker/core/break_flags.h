// The callers' break bytes and request budgets, by context: the engine hands each handle's break
// byte over once and its request budget while a request walks, and every container opened for
// that handle polls them through its budget, so that a break or a spent request stops a running
// decoder at its next poll instead of after the whole item.
#pragma once

#include "oxa/unpacker.h"

#include <cstdint>

namespace oxa::unp {

// Contexts 0..kWatchedContexts-1 can be watched; the engine's handles are 1..64.
inline constexpr int32_t kWatchedContexts = 256;

// Watches `flag` for `ctx` (null: stops watching). A context outside the range is ignored.
void WatchBreak(int32_t ctx, const volatile std::uint8_t* flag);

// The byte watched for `ctx`; null when none.
const volatile std::uint8_t* WatchedBreak(int32_t ctx);

// Shares `budget` for `ctx` (null: stops sharing); the request budget every container opened
// for that context charges its decoded bytes to. A context outside the range is ignored.
void ShareRequestBudget(int32_t ctx, OxaUnpRequestBudget* budget);

// The request budget shared for `ctx`; null when none.
OxaUnpRequestBudget* SharedRequestBudget(int32_t ctx);

// True when the byte is set; an acquire load, as the writer releases.
[[nodiscard]] inline bool BreakSet(const volatile std::uint8_t* flag) {
    return flag != nullptr &&
           __atomic_load_n(const_cast<const std::uint8_t*>(flag), __ATOMIC_ACQUIRE) != 0;
}

} // namespace oxa::unp
