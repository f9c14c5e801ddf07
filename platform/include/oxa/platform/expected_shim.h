// std::expected for compilers that libstdc++ hides it from.
//
// libstdc++ only declares std::expected when __cpp_concepts >= 202002L, which clang defines
// from version 19 on; the fuzz build uses an older clang with the same libstdc++, so <expected>
// is empty there. This header fills in the part of std::expected, std::unexpected and
// std::bad_expected_access that the project uses, with the same names and meaning, so that
// every file compiles unchanged under both compilers. Where the library provides the real
// thing (g++ 12 in C++23 mode, clang >= 19) this header adds nothing.
#pragma once

#include <version>
#if __has_include(<expected>)
#include <expected>
#endif

#if !defined(__cpp_lib_expected)

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace std { // NOLINT(cert-dcl58-cpp): stands in for a missing standard header

template <class E> class unexpected {
  public:
    template <class G = E>
    requires(!is_same_v<remove_cvref_t<G>, unexpected> &&
             is_constructible_v<E, G>) constexpr explicit unexpected(G&& e)
        : error_(std::forward<G>(e)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

  private:
    E error_;
};
template <class E> unexpected(E) -> unexpected<E>;

struct unexpect_t {
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class E> class bad_expected_access : public exception {
  public:
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    const char* what() const noexcept override { return "bad access to std::expected"; }
    const E& error() const& noexcept { return error_; }

  private:
    E error_;
};

template <class T, class E> class expected {
  public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    constexpr expected() requires is_default_constructible_v<T> : storage_(in_place_index<0>) {}
    template <class U = T>
    requires(!is_same_v<remove_cvref_t<U>, expected> && !is_same_v<remove_cvref_t<U>, in_place_t> &&
             !is_same_v<remove_cvref_t<U>, unexpect_t> &&
             is_constructible_v<T, U>) constexpr expected(U&& v)
        : storage_(in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    constexpr expected(const unexpected<G>& e) : storage_(in_place_index<1>, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : storage_(in_place_index<1>, std::move(e).error()) {}
    template <class... A>
    constexpr explicit expected(in_place_t, A&&... a)
        : storage_(in_place_index<0>, std::forward<A>(a)...) {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a)
        : storage_(in_place_index<1>, std::forward<A>(a)...) {}

    constexpr bool has_value() const noexcept { return storage_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& operator*() & noexcept { return *get_if<0>(&storage_); }
    constexpr const T& operator*() const& noexcept { return *get_if<0>(&storage_); }
    constexpr T&& operator*() && noexcept { return std::move(*get_if<0>(&storage_)); }
    constexpr T* operator->() noexcept { return get_if<0>(&storage_); }
    constexpr const T* operator->() const noexcept { return get_if<0>(&storage_); }

    constexpr T& value() & { return Checked(), **this; }
    constexpr const T& value() const& { return Checked(), **this; }
    constexpr T&& value() && { return Checked(), std::move(**this); }
    template <class U> constexpr T value_or(U&& fallback) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
    }

    constexpr E& error() & noexcept { return *get_if<1>(&storage_); }
    constexpr const E& error() const& noexcept { return *get_if<1>(&storage_); }
    constexpr E&& error() && noexcept { return std::move(*get_if<1>(&storage_)); }

  private:
    constexpr void Checked() const {
        if (!has_value()) throw bad_expected_access<E>(error());
    }
    variant<T, E> storage_;
};

template <class E> class expected<void, E> {
  public:
    using value_type = void;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    constexpr expected() noexcept = default;
    template <class G>
    constexpr expected(const unexpected<G>& e) : storage_(in_place_index<1>, e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : storage_(in_place_index<1>, std::move(e).error()) {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a)
        : storage_(in_place_index<1>, std::forward<A>(a)...) {}

    constexpr bool has_value() const noexcept { return storage_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void operator*() const noexcept {}
    constexpr void value() const {
        if (!has_value()) throw bad_expected_access<E>(error());
    }
    constexpr E& error() & noexcept { return *get_if<1>(&storage_); }
    constexpr const E& error() const& noexcept { return *get_if<1>(&storage_); }
    constexpr E&& error() && noexcept { return std::move(*get_if<1>(&storage_)); }

  private:
    variant<monostate, E> storage_;
};

} // namespace std

#endif // !defined(__cpp_lib_expected)
