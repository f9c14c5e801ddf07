/*
 * Two process-wide tables of atomic pointers, indexed by context, link the code that sets a break
 * byte or budget with the code that polls it. Stores release and loads acquire, so a reader that
 * gets a pointer also sees what was written before it was stored. The tables own nothing: a slot
 * must be cleared with null before its target goes away.
 */
#include "core/break_flags.h"

#include <array>
#include <atomic>

namespace oxa::unp {
namespace {

// The table the break export fills; one slot per context, lock-free for the decoders' polls.
std::array<std::atomic<const volatile std::uint8_t*>, kWatchedContexts>& Watched() {
    static std::array<std::atomic<const volatile std::uint8_t*>, kWatchedContexts> table{};
    return table;
}

std::array<std::atomic<OxaUnpRequestBudget*>, kWatchedContexts>& Shared() {
    static std::array<std::atomic<OxaUnpRequestBudget*>, kWatchedContexts> table{};
    return table;
}

} // namespace

void ShareRequestBudget(int32_t ctx, OxaUnpRequestBudget* budget) {
    // Tested before the cast, which would turn a negative context into a huge index.
    if (ctx < 0 || ctx >= kWatchedContexts) return;
    Shared()[static_cast<std::size_t>(ctx)].store(budget, std::memory_order_release);
}

OxaUnpRequestBudget* SharedRequestBudget(int32_t ctx) {
    if (ctx < 0 || ctx >= kWatchedContexts) return nullptr;
    return Shared()[static_cast<std::size_t>(ctx)].load(std::memory_order_acquire);
}

void WatchBreak(int32_t ctx, const volatile std::uint8_t* flag) {
    if (ctx < 0 || ctx >= kWatchedContexts) return;
    Watched()[static_cast<std::size_t>(ctx)].store(flag, std::memory_order_release);
}

const volatile std::uint8_t* WatchedBreak(int32_t ctx) {
    if (ctx < 0 || ctx >= kWatchedContexts) return nullptr;
    return Watched()[static_cast<std::size_t>(ctx)].load(std::memory_order_acquire);
}

} // namespace oxa::unp
