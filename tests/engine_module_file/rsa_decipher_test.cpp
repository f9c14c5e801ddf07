#include "module_file_fixture.h"

#include <array>

namespace oxa::test {
namespace {

std::array<std::uint8_t, 1024> ExponentThree() {
    std::array<std::uint8_t, 1024> e{};
    e[0] = 3;
    return e;
}

// Two plain blocks of 1,023 bytes enciphered with the private key, then deciphered.
TEST(RsaDecipherTest, DecipheringInvertsThePrivateOperationBlockByBlock) {
    const auto plain = SampleBytes(2 * 1023, 9);
    std::vector<std::uint8_t> source;
    for (int b = 0; b < 2; ++b) {
        std::array<std::uint8_t, 1024> block{};
        std::copy_n(plain.begin() + b * 1023, 1023, block.begin());
        auto enciphered = ob::EncipherBlock(TestKey(), block);
        ASSERT_TRUE(enciphered.has_value());
        source.insert(source.end(), enciphered->begin(), enciphered->end());
    }
    for (std::uint32_t length : {1u, 1020u, 1023u, 1024u, 1500u, 2046u}) {
        SCOPED_TRACE(length);
        // Guard bytes after the output must stay untouched: each step produces 1,023 bytes
        // while ModExp writes 1,024.
        std::vector<std::uint8_t> out(length + 64, 0xA5);
        ASSERT_TRUE(ct::RSADecipher(source, out, length, ct::EnginePublicKey().modulus,
                                    ExponentThree(), ob::HalPrimitives().modExp));
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + length, out.begin()));
        for (std::size_t i = length; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << "written past the output at " << i;
    }
}

TEST(RsaDecipherTest, RefusesASourceWithoutEnoughBlocks) {
    std::vector<std::uint8_t> source(1024, 0), out(2046, 0);
    EXPECT_FALSE(ct::RSADecipher(source, out, 1024, ct::EnginePublicKey().modulus, ExponentThree(),
                                 ob::HalPrimitives().modExp));
    std::vector<std::uint8_t> small(100, 0);
    EXPECT_FALSE(ct::RSADecipher(source, small, 1020, ct::EnginePublicKey().modulus,
                                 ExponentThree(), ob::HalPrimitives().modExp));
}

} // namespace
} // namespace oxa::test
