#include "request_budget.h"

#include "check_value.h"
#include "engine_limits.h"
#include "outside_call.h"
#include "unpacker_binding.h"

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

// The decoders of this handle's containers charge `budget` from now on (null: no longer).
void ShareWithUnpacker(std::int32_t handle, OxaUnpRequestBudget* budget) {
    if (const auto share = Unpacker().setRequestBudget)
        CallOutside(share, std::int32_t{0}, handle, budget);
}

void StartRequest(std::int32_t handle, RequestBudget& budget) {
    budget = RequestBudget{};
    budget.limits = CurrentLimits();
    budget.decoding.maxDecodedBytes = budget.limits.decodedBytes;
    if (budget.limits.time.count() > 0)
        budget.decoding.deadline =
            SteadyNanoseconds() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(budget.limits.time).count();
    ShareWithUnpacker(handle, &budget.decoding);
}

} // namespace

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

WalkScope::WalkScope(std::int32_t handle, const TScanObject& container)
    : handle_(handle), budget_(BudgetOf(handle)) {
    if (budget_.nesting == 0) StartRequest(handle, budget_);
    if (budget_.exhausted) return;
    if (budget_.nesting >= budget_.limits.nesting) {
        nestingRefused_ = true;
        return;
    }
    budget_.enclosing.push_back({&container, records::GetFileSize(container), std::nullopt});
    ++budget_.nesting;
    entered_ = true;
}

WalkScope::~WalkScope() {
    if (entered_) {
        budget_.enclosing.pop_back();
        --budget_.nesting;
    }
    if (budget_.nesting == 0) ShareWithUnpacker(handle_, nullptr);
}

bool EqualsEnclosingContainer(RequestBudget& budget, const TScanObject& item) {
    const std::int64_t size = records::GetFileSize(item);
    if (size <= 0) return false;
    std::optional<std::uint32_t> itemValue;
    for (EnclosingContainer& container : budget.enclosing) {
        if (container.size != size) continue;
        if (!itemValue) itemValue = CheckValueOf(item);
        if (!container.checkValue) container.checkValue = CheckValueOf(*container.object);
        if (itemValue && container.checkValue && *itemValue == *container.checkValue) return true;
    }
    return false;
}

} // namespace oxa::engine::recursion
