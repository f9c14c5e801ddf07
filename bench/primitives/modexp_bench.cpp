// ModExp at full size (8,192-bit odd modulus) with the public exponents 3 and 65537, against
// GMP's mpz_powm on the same numbers in the same run.
#include "modexp.h"

#include <benchmark/benchmark.h>
#include <gmp.h>
#include <random>
#include <vector>

namespace {

using oxa::hal::kModExpNumberBytes;

struct Operands {
    std::vector<std::uint8_t> modulus = std::vector<std::uint8_t>(kModExpNumberBytes);
    std::vector<std::uint8_t> base = std::vector<std::uint8_t>(kModExpNumberBytes);
    std::vector<std::uint8_t> exponent = std::vector<std::uint8_t>(kModExpNumberBytes);
    std::uint32_t bitCount = 0;
};

Operands MakeOperands(std::uint32_t e) {
    std::mt19937 random(1);
    Operands o;
    for (auto& b : o.modulus)
        b = static_cast<std::uint8_t>(random());
    o.modulus[0] |= 1;
    o.modulus[kModExpNumberBytes - 1] |= 0x80;
    o.base = o.modulus;
    o.base[kModExpNumberBytes - 1] &= 0x7F;
    for (int i = 0; i < 4; ++i)
        o.exponent[i] = static_cast<std::uint8_t>(e >> (8 * i));
    o.bitCount = 32 - static_cast<std::uint32_t>(__builtin_clz(e));
    return o;
}

void BM_ModExp(benchmark::State& state) {
    const Operands o = MakeOperands(static_cast<std::uint32_t>(state.range(0)));
    std::vector<std::uint8_t> result(kModExpNumberBytes);
    for (auto _ : state) {
        oxa::hal::ModExpImpl(o.bitCount, o.modulus.data(), o.exponent.data(), o.base.data(),
                             result.data());
        benchmark::DoNotOptimize(result.data());
    }
}

void BM_GmpPowm(benchmark::State& state) {
    const Operands o = MakeOperands(static_cast<std::uint32_t>(state.range(0)));
    mpz_t m, b, e, r;
    mpz_inits(m, b, e, r, nullptr);
    mpz_import(m, kModExpNumberBytes, -1, 1, 0, 0, o.modulus.data());
    mpz_import(b, kModExpNumberBytes, -1, 1, 0, 0, o.base.data());
    mpz_set_ui(e, static_cast<unsigned long>(state.range(0)));
    std::vector<std::uint8_t> result(kModExpNumberBytes);
    for (auto _ : state) {
        // Conversion in and out is part of the work, as it is for ModExp.
        mpz_import(b, kModExpNumberBytes, -1, 1, 0, 0, o.base.data());
        mpz_powm(r, b, e, m);
        mpz_export(result.data(), nullptr, -1, 1, 0, 0, r);
        benchmark::DoNotOptimize(result.data());
    }
    mpz_clears(m, b, e, r, nullptr);
}

BENCHMARK(BM_ModExp)->Arg(3)->Arg(65537)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GmpPowm)->Arg(3)->Arg(65537)->Unit(benchmark::kMicrosecond);

} // namespace
