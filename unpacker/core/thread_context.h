// Which engine handle the calling thread is working for. Opens and closes nest like a stack
// per thread (a container inside a container on the same thread); each thread has its own
// stack, so threads never race on it, and a failed open pops its entry again.
#pragma once

#include <cstdint>

namespace oxa::unp {

inline constexpr int32_t kNoContext = -1;

// The newest context of the calling thread, or kNoContext.
int32_t CurrentContext();

// Pushes ctx for the calling thread; pops it on destruction unless bound to a handle, in
// which case CloseContext(handle) pops it.
class ContextScope {
  public:
    explicit ContextScope(int32_t ctx);
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
    ~ContextScope();
    void BindTo(std::uintptr_t handle);

  private:
    bool bound_ = false;
};

// Removes the calling thread's entry for `handle`, wherever it lies in the stack.
void CloseContext(std::uintptr_t handle);

} // namespace oxa::unp
