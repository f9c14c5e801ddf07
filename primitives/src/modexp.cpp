// ModExp: right-to-left binary exponentiation, as the container format defines it, on
// 64-bit limbs. Odd moduli (every RSA modulus) use Montgomery multiplication; even ones a
// schoolbook product reduced by long division. Either way each step costs two passes of
// n x n limb products instead of 8,224 shift-and-subtract passes of a bit-serial reduction.
//
// Only the significant limbs of the modulus take part, so small test moduli are cheap, and
// squarings after the highest used exponent bit are skipped since they cannot change the
// result.
#include "modexp.h"

#include "modexp_limbs.h"
#include "modexp_montgomery.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace oxa::hal {
namespace {

using modexp::Limb;
using modexp::Number;

static_assert(std::endian::native == std::endian::little, "numbers are loaded by memcpy");
static_assert(sizeof(Number) == kModExpNumberBytes);

Number Load(const std::uint8_t* bytes) {
    Number n;
    std::memcpy(n.data(), bytes, kModExpNumberBytes);
    return n;
}

void Store(const Number& n, std::uint8_t* bytes) {
    std::memcpy(bytes, n.data(), kModExpNumberBytes);
}

bool ExponentBit(const std::uint8_t* exponent, std::uint32_t i) {
    return ((exponent[i / 8] >> (i % 8)) & 1U) != 0;
}

// Index of the highest set exponent bit below bitCount, if any.
std::optional<std::uint32_t> HighestUsedBit(const std::uint8_t* exponent, std::uint32_t bitCount) {
    for (std::uint32_t i = bitCount; i-- > 0;) {
        if (ExponentBit(exponent, i)) return i;
    }
    return std::nullopt;
}

// Runs the exponent bits 0 .. top over b with the given multiply and square; acc holds the
// running result once the first set bit has been seen (before that it is 1).
template <typename MultiplyFn, typename SquareFn>
Number Exponentiate(Number b, const std::uint8_t* exponent, std::uint32_t top, MultiplyFn multiply,
                    SquareFn square) {
    Number acc{};
    bool accIsOne = true;
    for (std::uint32_t i = 0;; ++i) {
        if (ExponentBit(exponent, i)) {
            if (accIsOne) {
                acc = b;
                accIsOne = false;
            } else {
                multiply(acc, b);
            }
        }
        if (i == top) break;
        square(b);
    }
    return acc;
}

} // namespace

void ModExpImpl(std::uint32_t bitCount, const std::uint8_t* modulus, const std::uint8_t* exponent,
                const std::uint8_t* base, std::uint8_t* result) noexcept {
    const Number m = Load(modulus);
    const std::size_t n = modexp::SignificantLimbs(m);
    if (n == 0) {
        Store(Number{}, result);
        return;
    }
    const auto top = HighestUsedBit(exponent, std::min(bitCount, kModExpMaxBitCount));
    if (!top) {
        Number one{};
        one[0] = 1;
        Store(one, result);
        return;
    }

    Number b = Load(base);
    if (modexp::Compare(b.data(), m.data(), modexp::kNumberLimbs) >= 0) {
        modexp::Reduce(b.data(), modexp::kNumberLimbs, m.data(), n);
    }

    Number r;
    if ((m[0] & 1U) != 0) {
        const modexp::Montgomery mont(m, n);
        mont.Enter(b);
        r = Exponentiate(
            b, exponent, *top, [&](Number& x, const Number& y) { mont.Multiply(x, y); },
            [&](Number& x) { mont.Square(x); });
        mont.Leave(r);
    } else {
        const auto reduce = [&](modexp::Product& p, Number& out) {
            modexp::Reduce(p.data(), 2 * n, m.data(), n);
            std::copy_n(p.begin(), n, out.begin());
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), Limb{0});
        };
        r = Exponentiate(
            b, exponent, *top,
            [&](Number& x, const Number& y) {
                modexp::Product p;
                modexp::Multiply(p.data(), x.data(), y.data(), n);
                reduce(p, x);
            },
            [&](Number& x) {
                modexp::Product p;
                modexp::Square(p.data(), x.data(), n);
                reduce(p, x);
            });
    }
    Store(r, result);
}

} // namespace oxa::hal
