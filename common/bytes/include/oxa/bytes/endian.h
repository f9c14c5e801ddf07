// Fixed-width loads from byte arrays in either byte order. The caller has checked that the
// bytes exist (ByteView and Cursor do); nothing here checks a bound.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oxa::bytes {

// At run time a load is one unaligned read (and a swap on the other byte order), small enough to
// be inlined at every call. The byte loop it replaced was at times left out of line, one copy
// shared by every object, and the fuzz build's linker could pick a coverage-traced copy for
// code built without tracing.
template <std::unsigned_integral T> constexpr T LoadLe(const std::byte* p) {
    if
        consteval {
            T value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
            return value;
        }
    else {
        T value;
        std::memcpy(&value, p, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
        return value;
    }
}

template <std::unsigned_integral T> constexpr T LoadBe(const std::byte* p) {
    if
        consteval {
            T value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value = static_cast<T>((static_cast<std::uint64_t>(value) << 8) |
                                       static_cast<std::uint8_t>(p[i]));
            return value;
        }
    else {
        T value;
        std::memcpy(&value, p, sizeof(T));
        if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
        return value;
    }
}

constexpr std::uint16_t Le16(const std::byte* p) {
    return LoadLe<std::uint16_t>(p);
}
constexpr std::uint32_t Le32(const std::byte* p) {
    return LoadLe<std::uint32_t>(p);
}
constexpr std::uint64_t Le64(const std::byte* p) {
    return LoadLe<std::uint64_t>(p);
}
constexpr std::uint16_t Be16(const std::byte* p) {
    return LoadBe<std::uint16_t>(p);
}
constexpr std::uint32_t Be32(const std::byte* p) {
    return LoadBe<std::uint32_t>(p);
}
constexpr std::uint64_t Be64(const std::byte* p) {
    return LoadBe<std::uint64_t>(p);
}

// Stores for builders and tests.
template <std::unsigned_integral T> constexpr void StoreLe(std::byte* p, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}
template <std::unsigned_integral T> constexpr void StoreBe(std::byte* p, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[sizeof(T) - 1 - i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

} // namespace oxa::bytes
