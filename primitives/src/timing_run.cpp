#include "timing_run.h"

#include <array>

namespace oxa::hal {
namespace {

constexpr int kMoveCalls = 10;
constexpr std::int32_t kMoveBytes = 1020;
constexpr int kCompareRounds = 50;
constexpr int kFindCalls = 30;
constexpr std::int32_t kFindPatternBytes = 16;
constexpr int kCipherCalls = 10;
// Two fixed words; which form wins does not depend on them.
constexpr std::array<std::uint32_t, 2> kCipherTestKey = {0x9E3779B9U, 0x7F4A7C15U};

// Test data at `offset` in the first half, or its copy area in the second.
constexpr std::size_t kCopyArea = kTimingTestBytes;

template <typename Series> std::int64_t Measure(Clock& clock, Series series) {
    const std::uint64_t start = clock.Ticks();
    series();
    return static_cast<std::int64_t>(clock.Ticks() - start);
}

} // namespace

std::int64_t TimeMove(MoveFn form, const TimingWorkload& work) noexcept {
    std::uint8_t* data = work.data.data();
    return Measure(work.clock, [&] {
        for (int i = 0; i < kMoveCalls; ++i)
            form(data, data + kCopyArea, kMoveBytes);
    });
}

std::int64_t TimeCompare(CompareMemFn form, const TimingWorkload& work) noexcept {
    const std::uint8_t* data = work.data.data();
    return Measure(work.clock, [&] {
        for (int i = 0; i < kCompareRounds; ++i) {
            (void)form(data + 256, data + kCopyArea + 256, 16);
            (void)form(data + 256, data + kCopyArea + 256, 10);
            (void)form(data, data + kCopyArea + 256, 16);
        }
    });
}

std::int64_t TimeFind(FindMemoryFn form, const TimingWorkload& work) noexcept {
    const std::uint8_t* data = work.data.data();
    return Measure(work.clock, [&] {
        for (int i = 0; i < kFindCalls; ++i) {
            (void)form(data, data + kCopyArea + 256, static_cast<std::int32_t>(kTimingTestBytes),
                       kFindPatternBytes);
        }
    });
}

std::int64_t TimeCipher(CipherFn form, const TimingWorkload& work) noexcept {
    std::array<std::uint8_t, kTimedCipherBytes + 1> out{};
    const std::uint8_t* source =
        work.cipherSource.size() >= kTimedCipherBytes ? work.cipherSource.data() : work.data.data();
    return Measure(work.clock, [&] {
        for (int i = 0; i < kCipherCalls; ++i) {
            form(source, out.data(), kCipherTestKey.data(), kTimedCipherBytes);
        }
    });
}

} // namespace oxa::hal
