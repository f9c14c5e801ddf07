#include "walk_scope.h"

#include "check_value.h"

namespace oxa::engine::recursion {

WalkScope::WalkScope(const ScanContext& context, const TScanObject& container)
    : context_(context), budget_(context.Budget()) {
    if (budget_.nesting == 0) {
        StartRequestBudget(budget_);
        // The decoders of this handle's containers charge the budget from now on.
        context_.ShareDecodingBudget(&budget_.decoding);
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
    if (entered_) {
        budget_.enclosing.pop_back();
        --budget_.nesting;
    }
    if (budget_.nesting == 0) context_.ShareDecodingBudget(nullptr);
}

bool EqualsEnclosingContainer(const TEngineFunctions& services, RequestBudget& budget,
                              const TScanObject& item) {
    const std::int64_t size = records::GetFileSize(item);
    if (size <= 0) return false;
    std::optional<std::uint32_t> itemValue;
    for (EnclosingContainer& container : budget.enclosing) {
        if (container.size != size) continue;
        if (!itemValue) itemValue = CheckValueOf(services, item);
        if (!container.checkValue) container.checkValue = CheckValueOf(services, *container.object);
        if (itemValue && container.checkValue && *itemValue == *container.checkValue) return true;
    }
    return false;
}

} // namespace oxa::engine::recursion
