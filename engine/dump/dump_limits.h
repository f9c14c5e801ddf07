// Size bounds of the error dump.
#pragma once

#include <cstdint>

namespace oxa::engine::dump {

// Objects from 5 MB up are left out: the dump is for reproducing a failure, and large
// objects can be fetched from the user separately.
inline constexpr std::uint64_t kMaxObjectBytes = 5'242'880;
// A member file of 64 MB or more is not packed (it is read into memory whole).
inline constexpr std::uint64_t kMaxMemberBytes = 67'108'864;
// The tar header's name field holds 100 bytes with a terminating zero.
inline constexpr std::size_t kMaxMemberNameBytes = 99;

} // namespace oxa::engine::dump
