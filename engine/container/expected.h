// std::expected where the standard library offers it to the compiler in use; otherwise (clang
// before 16 with libstdc++ 12, as in the fuzz build) a minimal stand-in with the members the
// loader uses. Under g++ the two names are exactly std::expected and std::unexpected.
#pragma once

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>

namespace oxa::engine::container {
template <class T, class E> using Expected = std::expected<T, E>;
template <class E> std::unexpected<E> Unexpected(E error) {
    return std::unexpected<E>(std::move(error));
}
} // namespace oxa::engine::container

#else
#include <utility>
#include <variant>

namespace oxa::engine::container {

template <class E> struct UnexpectedValue { E error; };
template <class E> UnexpectedValue<E> Unexpected(E error) {
    return {std::move(error)};
}

template <class T, class E> class Expected {
  public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(UnexpectedValue<G> error) : state_(std::in_place_index<1>, std::move(error.error)) {}
    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const E& error() const { return std::get<1>(state_); }

  private:
    std::variant<T, E> state_;
};

} // namespace oxa::engine::container
#endif
