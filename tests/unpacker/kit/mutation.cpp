/*
 * Derives damaged copies of a fixture and feeds them to a callback. Mutate picks the kind of
 * damage from the number modulo 6 and builds its own generator on each call, so its result depends
 * on nothing but the fixture, number and seed, and one failing number replays alone.
 * ForEachMutation runs the numbers from 0 up, then plain prefixes numbered on from `count`.
 */
#include "mutation.h"

#include "oxa/bytes/endian.h"

#include <algorithm>
#include <random>

namespace oxa::unp::kit {

Mutation Mutate(std::span<const std::byte> fixture, std::size_t number, std::uint32_t seed) {
    Mutation m;
    m.number = number;
    m.bytes.assign(fixture.begin(), fixture.end());
    if (fixture.empty()) {
        m.what = "empty";
        return m;
    }
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + number);
    const std::size_t size = fixture.size();
    // Drawn before the switch for all kinds, so adding, removing or reordering a draw changes what
    // existing mutation numbers produce. The modulo needs the early return for an empty fixture.
    const std::size_t at = random() % size;
    switch (number % 6) {
    case 0: {
        const std::size_t length = random() % size;
        m.bytes.resize(length);
        m.what = "cut to " + std::to_string(length) + " bytes";
        break;
    }
    case 1: {
        const int bit = static_cast<int>(random() % 8);
        m.bytes[at] ^= static_cast<std::byte>(1u << bit);
        m.what = "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
        break;
    }
    case 2: {
        static constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80};
        const std::uint8_t value = kValues[random() % 4];
        m.bytes[at] = static_cast<std::byte>(value);
        m.what = "byte " + std::to_string(at) + " set to " + std::to_string(value);
        break;
    }
    case 3: {
        static constexpr std::uint32_t kValues[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
        const std::uint32_t value = kValues[random() % 4];
        // Pulled back so that all four bytes fit: with 20 bytes and `at` 18 the field starts at
        // 16.
        const std::size_t start = std::min(at, size >= 4 ? size - 4 : 0);
        if (size >= 4) bytes::StoreLe(m.bytes.data() + start, value);
        m.what = "32-bit field at " + std::to_string(start) + " set to " + std::to_string(value);
        break;
    }
    case 4: {
        // Clipped to the bytes left, and at least 1 because `at` is below `size`: with 10 bytes
        // and `at` 7, at most 3 go.
        const std::size_t length = std::min<std::size_t>(1 + random() % 64, size - at);
        m.bytes.erase(m.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      m.bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        m.what = std::to_string(length) + " bytes removed at " + std::to_string(at);
        break;
    }
    default: {
        const std::size_t length = std::min<std::size_t>(1 + random() % 64, size - at);
        const std::vector<std::byte> run(fixture.begin() + static_cast<std::ptrdiff_t>(at),
                                         fixture.begin() +
                                             static_cast<std::ptrdiff_t>(at + length));
        // The run lands in front of its original: "ABCD" with `at` 1 and length 2 becomes
        // "ABCBCD".
        m.bytes.insert(m.bytes.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        m.what = std::to_string(length) + " bytes repeated at " + std::to_string(at);
        break;
    }
    }
    return m;
}

void ForEachMutation(std::span<const std::byte> fixture, std::size_t count,
                     const std::function<void(const Mutation&)>& check, std::size_t truncations,
                     std::uint32_t seed) {
    for (std::size_t n = 0; n < count; ++n)
        check(Mutate(fixture, n, seed));
    for (std::size_t length = 0; length < std::min(truncations, fixture.size()); ++length) {
        Mutation m;
        // Identifies the cut in a report; passing it to Mutate gives a different damage.
        m.number = count + length;
        m.what = "truncated to " + std::to_string(length) + " bytes";
        m.bytes.assign(fixture.begin(), fixture.begin() + static_cast<std::ptrdiff_t>(length));
        check(m);
    }
}

} // namespace oxa::unp::kit
