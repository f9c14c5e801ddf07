#include "cpu_features.h"

#include <cpuid.h>

namespace oxa::hal {
namespace {

constexpr std::uint32_t kMmxBit = 1U << 23;
constexpr std::uint32_t kSseBit = 1U << 25;
constexpr std::uint32_t kSse2Bit = 1U << 26;
constexpr std::uint32_t k3DNowBit = 1U << 31;
constexpr std::uint32_t kExtendedBase = 0x80000000U;

} // namespace

CpuFeatures ProbeCpu() noexcept {
    CpuFeatures cpu;
    // Returns 0 when the flags register's ID bit cannot be toggled, i.e. without CPUID.
    cpu.hasCpuid = __get_cpuid_max(0, nullptr) != 0;
    if (!cpu.hasCpuid) return cpu;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        cpu.mmx = (d & kMmxBit) != 0;
        cpu.sse = (d & kSseBit) != 0;
        cpu.sse2 = (d & kSse2Bit) != 0;
    }
    cpu.extendedLeafMax = __get_cpuid_max(kExtendedBase, nullptr);
    if (cpu.extendedLeafMax > kExtendedBase &&
        __get_cpuid(kExtendedBase + 1, &a, &b, &c, &d) != 0) {
        cpu.amd3DNow = (d & k3DNowBit) != 0;
    }
    return cpu;
}

FormLevels ReachedLevels(const CpuFeatures& cpu) noexcept {
    FormLevels levels;
    if (!cpu.hasCpuid || !cpu.mmx) return levels;
    levels.sse2 = cpu.sse && cpu.sse2;
    levels.mmx = levels.sse2 && cpu.extendedLeafMax > kExtendedBase && cpu.amd3DNow;
    return levels;
}

} // namespace oxa::hal
