#include "cpu_features.h"

#include <cpuid.h>

namespace oxa::hal {
namespace {

constexpr std::uint32_t kMmxBit = 1U << 23;
constexpr std::uint32_t kSseBit = 1U << 25;
constexpr std::uint32_t kSse2Bit = 1U << 26;
constexpr std::uint32_t k3DNowBit = 1U << 31;
constexpr std::uint32_t kExtendedBase = 0x80000000U;

// Leaf 1 ECX.
constexpr std::uint32_t kPclmulBit = 1U << 1;
constexpr std::uint32_t kSsse3Bit = 1U << 9;
constexpr std::uint32_t kSse41Bit = 1U << 19;
constexpr std::uint32_t kOsxsaveBit = 1U << 27;
// Leaf 7 EBX and ECX.
constexpr std::uint32_t kAvx2Bit = 1U << 5;
constexpr std::uint32_t kAvx512Bits = (1U << 16) | (1U << 30) | (1U << 31); // F, BW, VL
constexpr std::uint32_t kVbmiBit = 1U << 1;
constexpr std::uint32_t kVpclmulBit = 1U << 10;
// XCR0: the OS saves XMM and YMM state; and opmask, upper halves of ZMM0-15, ZMM16-31.
constexpr std::uint32_t kYmmStateBits = 0x06;
constexpr std::uint32_t kZmmStateBits = 0xE6;

// The AVX-level features: the instructions, and the OS support for the registers they use.
void ProbeVectorExtensions(std::uint32_t leaf1Ecx, CpuFeatures& cpu) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if ((leaf1Ecx & kOsxsaveBit) == 0 || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return;
    std::uint32_t xcr0 = 0, xcr0High = 0;
    asm("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    const bool ymm = (xcr0 & kYmmStateBits) == kYmmStateBits;
    const bool zmm = (xcr0 & kZmmStateBits) == kZmmStateBits;
    cpu.avx2 = ymm && (b & kAvx2Bit) != 0;
    cpu.avx512 = zmm && cpu.avx2 && (b & kAvx512Bits) == kAvx512Bits;
    cpu.avx2Clmul = cpu.clmul && cpu.avx2 && (c & kVpclmulBit) != 0;
    cpu.wideClmul = cpu.avx2Clmul && cpu.avx512 && (c & kVbmiBit) != 0;
}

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
        const std::uint32_t clmulBits = kPclmulBit | kSsse3Bit | kSse41Bit;
        cpu.clmul = cpu.sse2 && (c & clmulBits) == clmulBits;
        if (cpu.sse2) ProbeVectorExtensions(c, cpu);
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
