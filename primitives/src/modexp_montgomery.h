// Montgomery arithmetic modulo an odd number of n limbs, R = 2^(64 n).
#pragma once

#include "modexp_limbs.h"

namespace oxa::hal::modexp {

class Montgomery {
  public:
    // modulus is odd and has exactly n significant limbs; it must outlive this object.
    Montgomery(const Number& modulus, std::size_t n) noexcept;

    // x := x R mod N, for x < N.
    void Enter(Number& x) const noexcept;
    // x := x R^-1 mod N, for x < N: back from Montgomery form.
    void Leave(Number& x) const noexcept;
    // x := x b R^-1 mod N, for x, b < N.
    void Multiply(Number& x, const Number& b) const noexcept;
    // x := x x R^-1 mod N, for x < N.
    void Square(Number& x) const noexcept;

  private:
    // out := t R^-1 mod N for t < N R, using t[0..2n) as scratch.
    void Redc(Product& t, Number& out) const noexcept;

    const Number& modulus_;
    std::size_t n_;
    Limb negInverse_; // -N^-1 mod 2^64
};

} // namespace oxa::hal::modexp
