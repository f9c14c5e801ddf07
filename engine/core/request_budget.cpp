#include "request_budget.h"

#include "engine_limits.h"

#include <array>
#include <chrono>

namespace oxa::engine::recursion {

namespace {

std::array<RequestBudget, kMaxHandles> gBudgets;

std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void StartRequestBudget(RequestBudget& budget) {
    budget = RequestBudget{};
    budget.limits = CurrentLimits();
    budget.decoding.maxDecodedBytes = budget.limits.decodedBytes;
    if (budget.limits.time.count() > 0)
        budget.decoding.deadline =
            SteadyNanoseconds() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(budget.limits.time).count();
}

std::int32_t DecodingRefusal(RequestBudget& budget) {
    OxaUnpRequestBudget& decoding = budget.decoding;
    std::int32_t refusal = __atomic_load_n(&decoding.refusal, __ATOMIC_ACQUIRE);
    if (refusal == OXA_UNP_REQUEST_OPEN && decoding.deadline > 0 &&
        SteadyNanoseconds() >= decoding.deadline) {
        std::int32_t open = OXA_UNP_REQUEST_OPEN;
        __atomic_compare_exchange_n(&decoding.refusal, &open, OXA_UNP_REQUEST_TIME, false,
                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED);
        refusal = __atomic_load_n(&decoding.refusal, __ATOMIC_ACQUIRE);
    }
    if (refusal != OXA_UNP_REQUEST_OPEN) budget.exhausted = true;
    return refusal;
}

RequestBudget& BudgetOf(std::int32_t handle) {
    return gBudgets[static_cast<std::size_t>(handle - 1)];
}

} // namespace oxa::engine::recursion
