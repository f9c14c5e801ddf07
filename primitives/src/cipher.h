// Element-wise buffer ciphers (CryptBuffer): every form of every operation and width, laid
// out as the dispatch frame's cipher tables so that it can pick one form per entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace oxa::hal {

// One cipher form: transforms the whole elements among `count` bytes at `src` into `dst`.
// dst == src transforms in place; partly overlapping ranges are run as one strict forward
// element-by-element loop in every form, so all forms agree on them too.
using CipherFn = void (*)(const void* src, void* dst, const void* key, uint32_t count);

// Operation codes as the mode's high word carries them.
enum class CipherOp : uint32_t { Xor = 1, Add, Sub, Rol, Ror, Neg, Not, Inc, Dec };

inline constexpr std::size_t kCipherWidthCount = 4;     // element widths 1, 2, 4, 8
inline constexpr std::size_t kCipherOperationCount = 9; // codes 1..9
inline constexpr std::array<uint32_t, kCipherWidthCount> kCipherWidths = {1, 2, 4, 8};

// [width index][operation code - 1]; nullptr where a form does not exist.
using CipherTable = std::array<std::array<CipherFn, kCipherOperationCount>, kCipherWidthCount>;

extern const CipherTable kCipherGeneric; // complete
extern const CipherTable kCipherMmx;     // XOR, ADD, SUB, INC, DEC at widths 1, 2, 4

// Table row of an element width (1, 2, 4 or 8), or nothing.
std::optional<std::size_t> CipherWidthIndex(uint32_t width);

// CryptBuffer over `table`: mode = operation (1..9) << 16 | element width (1, 2, 4, 8).
// An invalid mode or an empty entry does nothing (modes come from the bases), and so do a
// count below one element and missing buffers.
void CryptBufferWith(const CipherTable& table, const void* src, void* dst, uint32_t count,
                     const void* key, uint32_t mode);

} // namespace oxa::hal
