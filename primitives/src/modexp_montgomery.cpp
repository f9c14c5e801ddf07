#include "modexp_montgomery.h"

#include <algorithm>

namespace oxa::hal::modexp {
namespace {

// Inverse of an odd limb modulo 2^64 by Newton's iteration: x = a is right to 3 bits
// (a a = 1 mod 8 for odd a) and each step doubles the number of right bits.
Limb InverseOfOdd(Limb a) {
    Limb x = a;
    for (int i = 0; i < 5; ++i)
        x *= 2 - a * x;
    return x;
}

} // namespace

Montgomery::Montgomery(const Number& modulus, std::size_t n) noexcept
    : modulus_(modulus), n_(n), negInverse_(Limb{0} - InverseOfOdd(modulus[0])) {}

void Montgomery::Enter(Number& x) const noexcept {
    Product t{};
    std::copy_n(x.begin(), n_, t.begin() + n_);
    Reduce(t.data(), 2 * n_, modulus_.data(), n_);
    std::copy_n(t.begin(), kNumberLimbs, x.begin());
}

void Montgomery::Leave(Number& x) const noexcept {
    Product t{};
    std::copy_n(x.begin(), n_, t.begin());
    Redc(t, x);
}

void Montgomery::Multiply(Number& x, const Number& b) const noexcept {
    Product t;
    modexp::Multiply(t.data(), x.data(), b.data(), n_);
    Redc(t, x);
}

void Montgomery::Square(Number& x) const noexcept {
    Product t;
    modexp::Square(t.data(), x.data(), n_);
    Redc(t, x);
}

void Montgomery::Redc(Product& t, Number& out) const noexcept {
    // Step i clears limb i by adding a multiple of N; its carry belongs at limb i + n, which
    // no later step reads, so it is parked in the cleared limb i and added in at the end.
    const Limb* m = modulus_.data();
    for (std::size_t i = 0; i < n_; ++i) {
        const Limb q = t[i] * negInverse_;
        t[i] = AddMul1(&t[i], m, n_, q);
    }
    const Limb carry = AddN(out.data(), &t[n_], t.data(), n_);
    // The sum is below 2N, so one subtraction brings it below N.
    if (carry != 0 || Compare(out.data(), m, n_) >= 0) SubtractN(out.data(), out.data(), m, n_);
    std::fill(out.begin() + n_, out.end(), Limb{0});
}

} // namespace oxa::hal::modexp
