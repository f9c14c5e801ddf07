// One container walk inside a request's budget: the nesting bound, the start of the request's
// budget at its outermost walk, and the containers that enclose the current item.
#pragma once

#include "request_budget.h"
#include "scan_context.h"

#include <cstdint>

namespace oxa::engine::recursion {

// One walk of `container`: entered when the nesting bound allows it, left on destruction.
class WalkScope {
  public:
    WalkScope(const ScanContext& context, const TScanObject& container);
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    ~WalkScope();

    // False: the nesting bound or an exhausted budget refuses this walk.
    [[nodiscard]] bool entered() const { return entered_; }
    [[nodiscard]] bool nestingRefused() const { return nestingRefused_; }
    RequestBudget& budget() { return budget_; }

  private:
    const ScanContext& context_;
    RequestBudget& budget_;
    bool entered_ = false;
    bool nestingRefused_ = false;
};

// True when `item` (opened) has the size and check value of a container that encloses it.
bool EqualsEnclosingContainer(const TEngineFunctions& services, RequestBudget& budget,
                              const TScanObject& item);

} // namespace oxa::engine::recursion
