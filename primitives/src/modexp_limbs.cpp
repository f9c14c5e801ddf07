#include "modexp_limbs.h"

#include <algorithm>
#include <bit>

namespace oxa::hal::modexp {
namespace {

using Wide = unsigned __int128;

Limb Low(Wide w) {
    return static_cast<Limb>(w);
}
Limb High(Wide w) {
    return static_cast<Limb>(w >> kLimbBits);
}

// Quotient and remainder of (high:low) / d; the caller guarantees high < d so that the
// quotient fits one limb.
struct Division {
    Limb quotient;
    Limb remainder;
};

Division Divide(Limb high, Limb low, Limb d) {
#if defined(__x86_64__)
    Limb quotient;
    Limb remainder;
    __asm__("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "rm"(d), "a"(low), "d"(high));
    return {quotient, remainder};
#else
    const Wide n = (static_cast<Wide>(high) << kLimbBits) | low;
    return {static_cast<Limb>(n / d), static_cast<Limb>(n % d)};
#endif
}

void ReduceBySingleLimb(Limb* u, std::size_t un, Limb d) {
    Limb remainder = 0;
    for (std::size_t i = un; i-- > 0;) {
        remainder = Divide(remainder, u[i], d).remainder;
        u[i] = 0;
    }
    u[0] = remainder;
}

// Knuth's algorithm D (TAOCP 4.3.1) keeping only the remainder. Both operands are shifted
// left until the divisor's top bit is set, so that each estimated quotient limb is at most
// two too large; the estimate is refined with the divisor's second limb and, in the rare
// case that is still one too large, corrected by adding the divisor back.
void ReduceByManyLimbs(Limb* u, std::size_t un, const Limb* d, std::size_t dn) {
    const int shift = std::countl_zero(d[dn - 1]);
    Number v{};
    std::array<Limb, 2 * kNumberLimbs + 1> w{};
    for (std::size_t i = dn; i-- > 0;) {
        v[i] = d[i] << shift;
        if (shift != 0 && i > 0) v[i] |= d[i - 1] >> (kLimbBits - shift);
    }
    w[un] = shift == 0 ? 0 : u[un - 1] >> (kLimbBits - shift);
    for (std::size_t i = un; i-- > 0;) {
        w[i] = u[i] << shift;
        if (shift != 0 && i > 0) w[i] |= u[i - 1] >> (kLimbBits - shift);
    }

    const Limb top = v[dn - 1];
    const Limb next = v[dn - 2];
    for (std::size_t j = un - dn + 1; j-- > 0;) {
        const Limb high = w[j + dn];
        const Limb low = w[j + dn - 1];
        Limb q;
        Limb r;
        bool rOverflow = false;
        if (high >= top) {
            // The true quotient limb is at most all ones; start there.
            q = ~Limb{0};
            r = low + top;
            rOverflow = r < low;
        } else {
            const Division div = Divide(high, low, top);
            q = div.quotient;
            r = div.remainder;
        }
        while (!rOverflow) {
            const Wide lhs = static_cast<Wide>(q) * next;
            const Wide rhs = (static_cast<Wide>(r) << kLimbBits) | w[j + dn - 2];
            if (lhs <= rhs) break;
            --q;
            const Limb sum = r + top;
            rOverflow = sum < r;
            r = sum;
        }
        const Limb borrow = SubMul1(&w[j], v.data(), dn, q);
        if (w[j + dn] < borrow) {
            const Limb carry = AddN(&w[j], &w[j], v.data(), dn);
            w[j + dn] = w[j + dn] - borrow + carry;
        } else {
            w[j + dn] -= borrow;
        }
    }

    std::fill(u, u + un, Limb{0});
    for (std::size_t i = 0; i < dn; ++i) {
        u[i] = w[i] >> shift;
        if (shift != 0) u[i] |= w[i + 1] << (kLimbBits - shift);
    }
}

} // namespace

std::size_t SignificantLimbs(std::span<const Limb> value) noexcept {
    std::size_t n = value.size();
    while (n > 0 && value[n - 1] == 0)
        --n;
    return n;
}

int Compare(const Limb* a, const Limb* b, std::size_t n) noexcept {
    for (std::size_t i = n; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Limb SubtractN(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept {
    Limb borrow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Limb ai = a[i];
        const Limb d = ai - b[i];
        const Limb out = d - borrow;
        borrow = static_cast<Limb>(ai < b[i]) | static_cast<Limb>(d < borrow);
        r[i] = out;
    }
    return borrow;
}

Limb AddN(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept {
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Wide sum = static_cast<Wide>(a[i]) + b[i] + carry;
        r[i] = Low(sum);
        carry = High(sum);
    }
    return carry;
}

Limb AddMul1(Limb* r, const Limb* u, std::size_t n, Limb v) noexcept {
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // At most (2^64-1)^2 + 2 (2^64-1) = 2^128 - 1: never overflows.
        const Wide t = static_cast<Wide>(u[i]) * v + r[i] + carry;
        r[i] = Low(t);
        carry = High(t);
    }
    return carry;
}

Limb SubMul1(Limb* r, const Limb* u, std::size_t n, Limb v) noexcept {
    Limb borrow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Wide p = static_cast<Wide>(u[i]) * v + borrow;
        const Limb lo = Low(p);
        const Limb ri = r[i];
        r[i] = ri - lo;
        borrow = High(p) + static_cast<Limb>(ri < lo);
    }
    return borrow;
}

void Multiply(Limb* r, const Limb* a, const Limb* b, std::size_t n) noexcept {
    std::fill(r, r + 2 * n, Limb{0});
    for (std::size_t i = 0; i < n; ++i)
        r[i + n] = AddMul1(r + i, a, n, b[i]);
}

void Square(Limb* r, const Limb* a, std::size_t n) noexcept {
    std::fill(r, r + 2 * n, Limb{0});
    // Each product a[i] a[j] with i < j once, then doubled, then the squares a[i]^2 added.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        r[i + n] = AddMul1(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    }
    Limb topBit = 0;
    for (std::size_t i = 0; i < 2 * n; ++i) {
        const Limb next = r[i] >> (kLimbBits - 1);
        r[i] = (r[i] << 1) | topBit;
        topBit = next;
    }
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Wide sq = static_cast<Wide>(a[i]) * a[i];
        const Wide lo = static_cast<Wide>(r[2 * i]) + Low(sq) + carry;
        r[2 * i] = Low(lo);
        const Wide hi = static_cast<Wide>(r[2 * i + 1]) + High(sq) + High(lo);
        r[2 * i + 1] = Low(hi);
        carry = High(hi);
    }
}

void Reduce(Limb* u, std::size_t un, const Limb* d, std::size_t dn) noexcept {
    if (dn == 1) {
        ReduceBySingleLimb(u, un, d[0]);
    } else {
        ReduceByManyLimbs(u, un, d, dn);
    }
}

} // namespace oxa::hal::modexp
