// ModExp against GMP's mpz_powm, the small cases the container format pins down, the
// answers to calls outside the preconditions, and an RSA round trip with the test key.
#include "modexp.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using oxa::hal::kModExpNumberBytes;
using oxa::hal::ModExpImpl;
using Bytes = std::vector<std::uint8_t>;

Bytes Number(std::initializer_list<std::uint8_t> lowBytes = {}) {
    Bytes n(kModExpNumberBytes, 0);
    std::copy(lowBytes.begin(), lowBytes.end(), n.begin());
    return n;
}

Bytes ModExp(std::uint32_t bitCount, const Bytes& modulus, const Bytes& exponent,
             const Bytes& base) {
    Bytes result(kModExpNumberBytes, 0xCC);
    ModExpImpl(bitCount, modulus.data(), exponent.data(), base.data(), result.data());
    return result;
}

class Mpz {
  public:
    Mpz() { mpz_init(v_); }
    explicit Mpz(const Bytes& littleEndian) : Mpz() {
        mpz_import(v_, littleEndian.size(), -1, 1, 0, 0, littleEndian.data());
    }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    ~Mpz() { mpz_clear(v_); }
    mpz_ptr get() { return v_; }
    Bytes ToBytes() const {
        Bytes out(kModExpNumberBytes, 0);
        if (mpz_sizeinbase(v_, 2) <= kModExpNumberBytes * 8) {
            mpz_export(out.data(), nullptr, -1, 1, 0, 0, v_);
        }
        return out;
    }

  private:
    mpz_t v_;
};

// The value of exponent bits 0 .. bitCount-1, as GMP sees it.
Bytes UsedBits(const Bytes& exponent, std::uint32_t bitCount) {
    Bytes used(exponent.size(), 0);
    for (std::uint32_t i = 0; i < bitCount && i / 8 < exponent.size(); ++i) {
        used[i / 8] |= exponent[i / 8] & (1U << (i % 8));
    }
    return used;
}

Bytes Expected(std::uint32_t bitCount, const Bytes& modulus, const Bytes& exponent,
               const Bytes& base) {
    Mpz m(modulus), e(UsedBits(exponent, bitCount)), b(base), r;
    mpz_powm(r.get(), b.get(), e.get(), m.get());
    return r.ToBytes();
}

class Random {
  public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // A number of `bytes` random low bytes whose top byte is non-zero.
    Bytes Fill(std::size_t bytes) {
        Bytes n(kModExpNumberBytes, 0);
        for (std::size_t i = 0; i < bytes; ++i)
            n[i] = static_cast<std::uint8_t>(engine_());
        if (bytes > 0 && n[bytes - 1] == 0) n[bytes - 1] = 1;
        return n;
    }
    // A random number below the modulus.
    Bytes Below(const Bytes& modulus) {
        Mpz m(modulus), r(Fill(kModExpNumberBytes));
        mpz_mod(r.get(), r.get(), m.get());
        return r.ToBytes();
    }
    std::uint32_t Word() { return static_cast<std::uint32_t>(engine_()); }

  private:
    std::mt19937 engine_;
};

Bytes SmallExponent(std::uint32_t value) {
    return Number({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

std::uint32_t SignificantBits(std::uint32_t value) {
    return value == 0 ? 0 : 32 - static_cast<std::uint32_t>(__builtin_clz(value));
}

TEST(ModExpTest, SmallCasesUseOnlyTheCountedExponentBits) {
    struct Case {
        std::uint32_t bitCount;
        std::uint8_t expected;
    };
    for (const Case c : {Case{3, 4}, Case{2, 2}, Case{1, 2}}) {
        SCOPED_TRACE(c.bitCount);
        EXPECT_EQ(ModExp(c.bitCount, Number({7}), Number({5}), Number({2})), Number({c.expected}));
    }
}

TEST(ModExpTest, ExponentWithoutUsedBitsGivesOne) {
    // Bits 0 and 1 are clear; bit 2 lies beyond the count.
    EXPECT_EQ(ModExp(2, Number({7}), Number({4}), Number({3})), Number({1}));
}

TEST(ModExpTest, BaseZeroGivesZero) {
    EXPECT_EQ(ModExp(3, Number({7}), Number({5}), Number()), Number());
}

TEST(ModExpTest, BitCountZeroGivesOne) {
    EXPECT_EQ(ModExp(0, Number({7}), Number({5}), Number({2})), Number({1}));
}

TEST(ModExpTest, ZeroModulusGivesZero) {
    EXPECT_EQ(ModExp(3, Number(), Number({5}), Number({2})), Number());
}

TEST(ModExpTest, BaseNotBelowModulusIsReducedFirst) {
    Random random(7);
    const Bytes small = Number({7});
    const Bytes evenSmall = Number({10});
    const Bytes big = random.Fill(300);
    const Bytes evenBig = [&] {
        Bytes n = random.Fill(700);
        n[0] &= 0xFE;
        return n;
    }();
    const Bytes allOnes(kModExpNumberBytes, 0xFF);
    for (const Bytes* modulus : {&small, &evenSmall, &big, &evenBig}) {
        for (const Bytes& base : {*modulus, allOnes, random.Fill(kModExpNumberBytes)}) {
            EXPECT_EQ(ModExp(17, *modulus, SmallExponent(65537), base),
                      Expected(17, *modulus, SmallExponent(65537), base));
        }
    }
    EXPECT_EQ(ModExp(3, small, Number({5}), Number({9})), Number({4})); // 9^5 = 2^5 mod 7
}

TEST(ModExpTest, BitCountIsClampedToOneNumber) {
    // The exponent buffer holds exactly one number: reading past it is what the sanitizer
    // build would catch.
    Random random(11);
    const Bytes modulus = random.Fill(8);
    const Bytes exponent = random.Fill(kModExpNumberBytes);
    const Bytes base = random.Below(modulus);
    const Bytes expected = Expected(8192, modulus, exponent, base);
    EXPECT_EQ(ModExp(8193, modulus, exponent, base), expected);
    EXPECT_EQ(ModExp(0xFFFFFFFFU, modulus, exponent, base), expected);
}

TEST(ModExpTest, ResultMayAliasTheBase) {
    Random random(3);
    const Bytes modulus = random.Fill(kModExpNumberBytes);
    const Bytes base = random.Below(modulus);
    const Bytes exponent = SmallExponent(65537);
    Bytes inPlace = base;
    ModExpImpl(17, modulus.data(), exponent.data(), inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, Expected(17, modulus, exponent, base));
}

TEST(ModExpTest, FullSizeModulusWithBaseJustBelowIt) {
    Random random(5);
    for (const bool odd : {true, false}) {
        Bytes modulus = random.Fill(kModExpNumberBytes);
        modulus[kModExpNumberBytes - 1] |= 0x80;
        modulus[0] = odd ? (modulus[0] | 1) : (modulus[0] & 0xFE);
        Mpz b(modulus);
        mpz_sub_ui(b.get(), b.get(), 1);
        const Bytes base = b.ToBytes();
        for (const std::uint32_t e : {3U, 65537U}) {
            EXPECT_EQ(ModExp(SignificantBits(e), modulus, SmallExponent(e), base),
                      Expected(SignificantBits(e), modulus, SmallExponent(e), base))
                << "odd " << odd << " exponent " << e;
        }
    }
}

// Random moduli of every size class (one limb, a few limbs, limb boundaries, full size), odd
// and even, with the exponents the engine uses and random ones of up to 32 bits.
TEST(ModExpTest, MatchesGmpOnRandomCases) {
    Random random(2024);
    for (const std::size_t bytes : {1, 7, 8, 9, 16, 17, 100, 512, 1023, 1024}) {
        for (const bool odd : {true, false}) {
            Bytes modulus = random.Fill(bytes);
            modulus[0] = odd ? (modulus[0] | 1) : (modulus[0] & 0xFE);
            if (bytes == 1 && modulus[0] < 2) modulus[0] = odd ? 3 : 2;
            for (const std::uint32_t e : {3U, 65537U, random.Word(), random.Word() >> 20}) {
                const Bytes base = random.Below(modulus);
                const std::uint32_t bits = std::max<std::uint32_t>(SignificantBits(e), 1);
                EXPECT_EQ(ModExp(bits, modulus, SmallExponent(e), base),
                          Expected(bits, modulus, SmallExponent(e), base))
                    << bytes << " bytes, odd " << odd << ", exponent " << e;
            }
        }
    }
}

TEST(ModExpTest, MatchesGmpWithLongExponents) {
    Random random(99);
    for (const bool odd : {true, false}) {
        Bytes modulus = random.Fill(kModExpNumberBytes);
        modulus[0] = odd ? (modulus[0] | 1) : (modulus[0] & 0xFE);
        const Bytes exponent = random.Fill(32);
        const Bytes base = random.Below(modulus);
        for (const std::uint32_t bits : {256U, 200U, 8192U}) {
            EXPECT_EQ(ModExp(bits, modulus, exponent, base),
                      Expected(bits, modulus, exponent, base))
                << "odd " << odd << " bits " << bits;
        }
    }
}

// --- RSA round trip with the committed test key -----------------------------------------

const std::filesystem::path kKeyDir = std::filesystem::path(OXA_SOURCE_DIR) / "tests/keys";

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

TEST(ModExpRsaTest, ModulusFileMatchesTheKey) {
    const std::string printed =
        oxa::test::RunTool({"openssl", "rsa", "-in", (kKeyDir / "container-test.key.pem").string(),
                            "-noout", "-modulus"})
            .output;
    ASSERT_EQ(printed.rfind("Modulus=", 0), 0U) << printed;
    Mpz fromKey;
    ASSERT_EQ(mpz_set_str(fromKey.get(), printed.substr(8, printed.find('\n') - 8).c_str(), 16), 0);
    EXPECT_EQ(fromKey.ToBytes(), ReadFile(kKeyDir / "container-test.modulus.bin"));
}

TEST(ModExpRsaTest, PublicKeyUndoesThePrivateKey) {
    const Bytes modulus = ReadFile(kKeyDir / "container-test.modulus.bin");
    ASSERT_EQ(modulus.size(), kModExpNumberBytes);
    const oxa::test::ScratchFolder dir("modexp");

    Random random(42);
    for (int block = 0; block < 3; ++block) {
        const Bytes plain = random.Below(modulus);
        WriteFile(dir / "plain.be", Reversed(plain));
        const oxa::test::CommandRun run = oxa::test::RunTool(
            {"openssl", "pkeyutl", "-decrypt", "-inkey",
             (kKeyDir / "container-test.key.pem").string(), "-pkeyopt", "rsa_padding_mode:none",
             "-in", dir / "plain.be", "-out", dir / "ciphered.be"});
        ASSERT_EQ(run.status, 0) << run.errors;
        const Bytes ciphered = Reversed(ReadFile(dir / "ciphered.be"));
        ASSERT_EQ(ciphered.size(), kModExpNumberBytes);
        ASSERT_NE(ciphered, plain);

        // Exponent 3, passed as the engine does: the significant bits of its first word.
        EXPECT_EQ(ModExp(2, modulus, SmallExponent(3), ciphered), plain) << "block " << block;
    }
}

} // namespace
