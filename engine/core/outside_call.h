// Calls into the outside libraries through their bound entry points.
//
// A library that lacks a name leaves its slot empty; calling an empty slot would end the
// process. Every call through an outside slot goes through these two helpers, which answer
// the caller's safe value instead (no open, not unpacked, detector false, clean-up skipped).
#pragma once

#include <type_traits>
#include <utility>

namespace oxa::engine {

// fn(args...) when fn is bound, else `fallback`.
template <class Fn, class R, class... Args> R CallOutside(Fn fn, R fallback, Args&&... args) {
    static_assert(std::is_pointer_v<Fn>);
    if (fn == nullptr) return fallback;
    return static_cast<R>(fn(std::forward<Args>(args)...));
}

// fn(args...) for an entry point without an answer; false when fn is not bound.
template <class Fn, class... Args> bool CallOutsideVoid(Fn fn, Args&&... args) {
    static_assert(std::is_pointer_v<Fn>);
    if (fn == nullptr) return false;
    fn(std::forward<Args>(args)...);
    return true;
}

} // namespace oxa::engine
