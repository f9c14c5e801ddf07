// The engine's check value: an MSB-first CRC over the polynomial 0x04C11DB7 computed in two
// interleaved lanes (even offsets, odd offsets) that are combined by exclusive or.
#pragma once

#include <array>
#include <cstdint>

namespace oxa::hal {

// The standard MSB-first table: entry i is i << 24 shifted through eight polynomial steps.
// Also the constant source data of the cipher timing.
extern const std::array<std::uint32_t, 256> kCrc32Table;

// Both forms have the exported signature. The byte-wise form is the reference; the sliced form
// is the fast one and gives identical values.
void CRC32UpdateBytewise(std::uint32_t* state, const void* data, std::uint32_t length);
void CRC32UpdateSliced(std::uint32_t* state, const void* data, std::uint32_t length);

// Carry-less multiplication forms, identical in value. The first needs PCLMULQDQ, SSSE3 and
// SSE4.1; the AVX2 one AVX2 and VPCLMULQDQ as well; the wide one AVX-512 (F, BW, VL, VBMI) and
// VPCLMULQDQ as well. Only the library's
// selection checks the processor; callers of these names must have checked it themselves.
void CRC32UpdateClmul(std::uint32_t* state, const void* data, std::uint32_t length);
void CRC32UpdateClmulAvx2(std::uint32_t* state, const void* data, std::uint32_t length);
void CRC32UpdateClmulWide(std::uint32_t* state, const void* data, std::uint32_t length);

// Continues lane registers a and b over bytes [from, length) of a call's data; `from` is even.
// The carry-less forms finish their last bytes with it.
void CRC32ContinueLanes(std::uint32_t& a, std::uint32_t& b, const void* data, std::uint32_t from,
                        std::uint32_t length);

} // namespace oxa::hal
