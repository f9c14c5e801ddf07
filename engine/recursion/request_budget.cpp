#include "request_budget.h"

#include "check_value.h"
#include "engine_limits.h"

#include <array>

namespace oxa::engine::recursion {

namespace {

std::array<RequestBudget, kMaxHandles> gBudgets;

} // namespace

RequestBudget& BudgetOf(std::int32_t handle) {
    return gBudgets[static_cast<std::size_t>(handle - 1)];
}

WalkScope::WalkScope(std::int32_t handle, const TScanObject& container)
    : budget_(BudgetOf(handle)) {
    if (budget_.nesting == 0) {
        budget_ = RequestBudget{};
        budget_.limits = CurrentLimits();
    }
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
    if (!entered_) return;
    budget_.enclosing.pop_back();
    --budget_.nesting;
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
