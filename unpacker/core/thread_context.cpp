#include "core/thread_context.h"

#include <vector>

namespace oxa::unp {
namespace {

struct Entry {
    int32_t ctx;
    std::uintptr_t handle; // 0 while the open is running
};

thread_local std::vector<Entry> stack;

} // namespace

int32_t CurrentContext() { return stack.empty() ? kNoContext : stack.back().ctx; }

ContextScope::ContextScope(int32_t ctx) { stack.push_back({ctx, 0}); }

ContextScope::~ContextScope() {
    if (!bound_ && !stack.empty()) stack.pop_back();
}

void ContextScope::BindTo(std::uintptr_t handle) {
    stack.back().handle = handle;
    bound_ = true;
}

void CloseContext(std::uintptr_t handle) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->handle == handle) {
            stack.erase(std::next(it).base());
            return;
        }
    }
}

} // namespace oxa::unp
