// The processor features that decide which forms may be installed.
#pragma once

#include <cstdint>

namespace oxa::hal {

struct CpuFeatures {
    bool hasCpuid = false;
    bool mmx = false;                  // leaf 1, EDX bit 23
    bool sse = false;                  // leaf 1, EDX bit 25
    bool sse2 = false;                 // leaf 1, EDX bit 26
    std::uint32_t extendedLeafMax = 0; // leaf 0x80000000, EAX
    bool amd3DNow = false;             // leaf 0x80000001, EDX bit 31
    // Wider instructions, not part of the form levels below; each includes the OS support for
    // its registers. They choose the check value's form and the SSE2 copy form's vector width.
    bool clmul = false;     // PCLMULQDQ, SSSE3 and SSE4.1
    bool avx2 = false;      // AVX2
    bool avx512 = false;    // AVX-512 F, BW and VL (with AVX2)
    bool avx2Clmul = false; // clmul, avx2 and VPCLMULQDQ
    bool wideClmul = false; // avx2Clmul, avx512 and AVX-512 VBMI
};

// Which form levels the processor reaches. The MMX forms may use the 3DNow! prefetch hint
// and SSE2 quadword arithmetic on MMX registers, so they need all three features.
struct FormLevels {
    bool sse2 = false;
    bool mmx = false;
};

// Asks the processor through CPUID.
CpuFeatures ProbeCpu() noexcept;

FormLevels ReachedLevels(const CpuFeatures& cpu) noexcept;

} // namespace oxa::hal
