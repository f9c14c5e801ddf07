#include "module_file_fixture.h"
#include "oxa/test/scratch_folder.h"

#include <fstream>
#include <iterator>

namespace oxa::test {
namespace {

using ct::LoadError;

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 13-byte LZMA-alone stream of `payload` from the writer, with the body fields around it.
std::vector<std::uint8_t> StreamOf(const std::vector<std::uint8_t>& payload) {
    auto stream = ob::EncodeLzmaAlone(payload);
    EXPECT_TRUE(stream.has_value());
    return stream.value_or(std::vector<std::uint8_t>{});
}

TEST(ContainerLoaderTest, RoundTripsPayloadsOfEverySize) {
    for (std::size_t size : {0u, 1u, 1000u, 1021u, 65535u, 65536u, 65537u, 131073u, 300000u}) {
        SCOPED_TRACE(size);
        const auto payload = SampleBytes(size, static_cast<std::uint32_t>(size));
        auto decoded = Decode(Pack(payload));
        ASSERT_TRUE(decoded.has_value()) << size << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, payload);
    }
}

TEST(ContainerLoaderTest, CompiledInKeyIsTheCommittedTestKey) {
    const auto key = ct::EnginePublicKey();
    const auto modulus =
        ReadBytes(std::string(OXA_SOURCE_DIR) + "/tests/keys/container-test.modulus.bin");
    ASSERT_EQ(modulus.size(), 1024u);
    EXPECT_TRUE(std::equal(modulus.begin(), modulus.end(), key.modulus.begin()));
    EXPECT_EQ(key.exponent, 3u);
}

TEST(ContainerLoaderTest, MinimumLengthIs1044Bytes) {
    auto file = Pack({'h', 'i'});
    ASSERT_EQ(file.size(), 1044u); // a tiny payload fills exactly the head
    EXPECT_TRUE(Decode(file).has_value());
    file.pop_back();
    auto cut = Decode(file);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().error, LoadError::TooShort);
    EXPECT_FALSE(Decode({}).has_value());
}

TEST(ContainerLoaderTest, ProductTagMustBeExact) {
    const auto good = Pack({'x'});
    struct Case {
        std::size_t offset;
        std::uint8_t value;
    };
    for (Case c : {Case{8, 'X'}, Case{8, 0}, Case{0, 'o'}, Case{3, 'm'}}) {
        auto file = good;
        file[c.offset] = c.value;
        auto result = Decode(file);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().error, LoadError::BadTag) << c.offset;
    }
}

TEST(ContainerLoaderTest, EveryMixOfKindCharactersIsAccepted) {
    // The kind word is part of the unauthenticated preamble, so one container serves all mixes.
    const auto good = Pack({'k'});
    int accepted = 0;
    for (char a : std::string("BLU"))
        for (char b : std::string("aip"))
            for (char c : std::string("sbd"))
                for (char d : std::string("e ")) {
                    auto file = good;
                    file[9] = static_cast<std::uint8_t>(a);
                    file[10] = static_cast<std::uint8_t>(b);
                    file[11] = static_cast<std::uint8_t>(c);
                    file[12] = static_cast<std::uint8_t>(d);
                    accepted += Decode(file).has_value();
                }
    EXPECT_EQ(accepted, 3 * 3 * 3 * 2);
}

TEST(ContainerLoaderTest, KindCharactersOutsideTheirPositionAreRefused) {
    const auto good = Pack({'k'});
    struct Case {
        std::size_t offset;
        char value;
    };
    for (Case c : {Case{9, 'b'}, Case{9, 'a'}, Case{10, 'A'}, Case{10, 's'}, Case{11, 'e'},
                   Case{12, 'E'}, Case{12, 0}, Case{13, 'x'}, Case{13, 0}}) {
        auto file = good;
        file[c.offset] = static_cast<std::uint8_t>(c.value);
        auto result = Decode(file);
        ASSERT_FALSE(result.has_value()) << c.offset << " " << c.value;
        EXPECT_EQ(result.error().error, LoadError::BadKind);
    }
}

TEST(ContainerLoaderTest, AFlippedBitInTheTailOrHeadFailsTheBodyCheck) {
    const auto good = Pack(SampleBytes(50000));
    for (std::size_t offset :
         {std::size_t{16}, std::size_t{20}, std::size_t{600}, std::size_t{1043}, std::size_t{1044},
          good.size() / 2, good.size() - 1}) {
        auto file = good;
        file[offset] ^= 0x04;
        auto result = Decode(file);
        ASSERT_FALSE(result.has_value()) << offset;
        EXPECT_EQ(result.error().error, LoadError::BodyCheck) << offset;
    }
}

TEST(ContainerLoaderTest, AFlippedBitInCompressedDataNeverYieldsADifferentPayload) {
    const auto payload = SampleBytes(3000);
    const auto stream = StreamOf(payload);
    // Every bit of the compressed data is flipped in turn. Most flips stop the decoder; a flip
    // that still decodes gives other bytes, which the payload check must refuse.
    std::vector<std::vector<std::uint8_t>> stillDecoding;
    int decoderFailures = 0;
    for (std::size_t at = 13; at < stream.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            auto damaged = stream;
            damaged[at] ^= static_cast<std::uint8_t>(1 << bit);
            auto decoded = ct::DecodeLzmaAlone(damaged);
            if (!decoded) {
                ++decoderFailures;
                EXPECT_EQ(decoded.error().error, LoadError::DecoderFailure);
            } else if (*decoded != payload && stillDecoding.size() < 3) {
                stillDecoding.push_back(damaged);
            }
        }
    EXPECT_GT(decoderFailures, 0);
    // The body is sealed again, so only the payload check can notice.
    for (const auto& damaged : stillDecoding) {
        auto result = Decode(Seal(Body(Check(payload), 3000, damaged)));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().error, LoadError::PayloadCheck);
    }
    EXPECT_FALSE(stillDecoding.empty()) << "no flip decoded: the payload check went untested";
}

TEST(ContainerLoaderTest, DisagreeingSizeFieldIsAcceptedWhenThePayloadChecks) {
    const auto payload = SampleBytes(7000);
    for (std::uint32_t field : {0u, 1u, 6999u, 7001u, 0xFFFFFFFFu}) {
        ob::PackOptions options;
        options.sizeField = field;
        auto result = Decode(Pack(payload, options));
        ASSERT_TRUE(result.has_value()) << field;
        EXPECT_EQ(*result, payload);
    }
}

TEST(ContainerLoaderTest, StoredPayloadCheckMustMatch) {
    ob::PackOptions options;
    options.badPayloadCheck = true;
    auto result = Decode(Pack(SampleBytes(3000), options));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error, LoadError::PayloadCheck);
}

// Regression: a stream that fails to decode used to leave a buffer of the claimed size for the
// payload check; a check value of that many zero bytes then let garbage through.
TEST(ContainerLoaderTest, DecoderFailureDoesNotReachThePayloadCheck) {
    const std::vector<std::uint8_t> zeros(5000, 0);
    auto stream = StreamOf(zeros);
    stream.resize(20); // the header claims 5,000 bytes; the data is cut short
    auto result = Decode(Seal(Body(Check(zeros), 5000, stream)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error, LoadError::DecoderFailure);
}

TEST(ContainerLoaderTest, StreamSizesThatCannotBeAllocatedSafelyAreRefused) {
    const auto payload = SampleBytes(100);
    struct Case {
        std::uint64_t size;
        LoadError error;
    };
    for (Case c : {Case{~std::uint64_t{0}, LoadError::UnknownSize},
                   Case{std::uint64_t{1} << 32, LoadError::SizeTooLarge},
                   Case{(std::uint64_t{1} << 32) + 100, LoadError::SizeTooLarge},
                   Case{ct::kMaxPayloadBytes + 1, LoadError::SizeTooLarge}}) {
        auto stream = StreamOf(payload);
        for (int i = 0; i < 8; ++i)
            stream[5 + i] = static_cast<std::uint8_t>(c.size >> (8 * i));
        auto result = Decode(Seal(Body(Check(payload), 100, stream)));
        ASSERT_FALSE(result.has_value()) << c.size;
        EXPECT_EQ(result.error().error, c.error) << result.error().message;
    }
}

// The dictionary a header states is only an upper bound: the decoder never needs more than
// the payload, so a claim up to the memory limit costs no more than the payload itself (at
// the limit liblzma's own overhead would otherwise exceed it), and a larger claim is refused.
TEST(ContainerLoaderTest, StatedDictionaryBeyondThePayloadIsNotAllocated) {
    const auto payload = SampleBytes(70000, 7);
    struct Case {
        std::uint32_t dictionary;
        bool decodes;
    };
    for (Case c :
         {Case{64u << 20, true}, Case{static_cast<std::uint32_t>(ct::kLzmaMemoryLimit), true},
          Case{static_cast<std::uint32_t>(ct::kLzmaMemoryLimit) + 1, false},
          Case{~std::uint32_t{0}, false}}) {
        auto stream = StreamOf(payload);
        for (int i = 0; i < 4; ++i)
            stream[1 + i] = static_cast<std::uint8_t>(c.dictionary >> (8 * i));
        auto decoded = ct::DecodeLzmaAlone(stream);
        ASSERT_EQ(decoded.has_value(), c.decodes) << c.dictionary;
        if (c.decodes)
            EXPECT_EQ(*decoded, payload);
        else
            EXPECT_EQ(decoded.error().error, LoadError::DecoderFailure) << decoded.error().message;
    }
}

TEST(ContainerLoaderTest, BodyTooShortForAStreamHeaderIsRefused) {
    // The whole body is the 1,020 head bytes; a stream header of zeros claims size 0 with
    // invalid properties only if the decoder is reached.
    std::vector<std::uint8_t> body(1020, 0xFF);
    PutLe32(body, 4, 0);
    auto result = Decode(Seal(body));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().error, LoadError::UnknownSize);
}

TEST(ContainerLoaderTest, LoaderObjectKeepsOnlyTheLastGoodPayload) {
    const oxa::test::ScratchFolder scratch("loader");
    const std::string& dir = scratch.path();
    const std::string good = dir + "/loader_good.avl", bad = dir + "/loader_bad.avl";
    const auto payload = SampleBytes(2000);
    auto file = Pack(payload);
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    file.back() ^= 1;
    std::ofstream(bad, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    ct::ContainerLoader loader(ob::HalPrimitives(), ct::EnginePublicKey());
    ASSERT_TRUE(loader.LoadContainer(good.c_str()));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), loader.payload().begin(),
                           loader.payload().end()));
    EXPECT_FALSE(loader.LoadContainer(bad.c_str()));
    EXPECT_TRUE(loader.payload().empty());
    EXPECT_FALSE(loader.LoadContainer((dir + "/loader_missing.avl").c_str()));
    EXPECT_FALSE(loader.LoadContainer(dir.c_str())); // a folder
    EXPECT_FALSE(loader.LoadContainer(nullptr));
}

} // namespace
} // namespace oxa::test
