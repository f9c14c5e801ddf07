// Damaged copies of a fixture, for the smoke tests every reader runs: nothing may crash,
// hang, throw, write out of bounds or leave a file, whatever the damage.
//
// The kinds cycle: a cut at a random length, a flipped bit, a byte set to 0x00, 0xFF,
// 0x7F or 0x80, a 32-bit field set to an extreme value (0, 0xFFFFFFFF, 0x7FFFFFFF,
// 0x80000000: sizes, counts and offsets), a run of bytes removed, a run repeated. The
// sequence depends only on the seed, so a failure names its mutation number and replays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::kit {

struct Mutation {
    std::size_t number = 0;
    std::string what; // "bit 3 of byte 120 flipped"
    std::vector<std::byte> bytes;
};

// The mutation with this number of `fixture` (deterministic for a seed).
Mutation Mutate(std::span<const std::byte> fixture, std::size_t number, std::uint32_t seed = 1);

// Calls `check` with `count` mutations of `fixture`, then with every truncation of its first
// `truncations` lengths (buffer edges of headers are where readers overread).
void ForEachMutation(std::span<const std::byte> fixture, std::size_t count,
                     const std::function<void(const Mutation&)>& check,
                     std::size_t truncations = 512, std::uint32_t seed = 1);

} // namespace oxa::unp::kit
