// The Wise stub probe (behind the isWise export) and the family's sniffer over installers from
// the test writer and over bytes that are not installers.
#include "core/families.h"
#include "installer_writer.h"
#include "wise/wise_probe.h"
#include "wise/wise_reader.h"

#include <gtest/gtest.h>

namespace oxa::unp {
namespace {

using wisetest::BuildInstaller;
using wisetest::InstallerSpec;
using wisetest::TypicalFiles;

TEST(Probes, WiseHeaderIsReadWithinTheBuffer) {
    std::vector<std::byte> b(256, std::byte{0});
    b[0] = std::byte{10}; // skip 14
    b[14 + 1] = std::byte{1};
    b[14 + 90] = std::byte{8};
    EXPECT_EQ(WiseStubLength(b, 1000, 0x3000), 0x3000u + 14);
    EXPECT_EQ(WiseStubLength(b, 1000, 0x3001), std::nullopt);
    EXPECT_EQ(WiseStubLength(std::span(b).first(255), 1000, 0x3000), std::nullopt);
    b[0] = std::byte{200}; // the header would end 39 bytes past the buffer
    EXPECT_EQ(WiseStubLength(b, 1000, 0x3000), std::nullopt);
}

TEST(Probes, WiseHeaderFieldsAreCheckedAgainstTheFileSize) {
    std::vector<std::byte> b(256, std::byte{0});
    b[1] = std::byte{1};
    b[90] = std::byte{8};
    EXPECT_EQ(WiseStubLength(b, 1000, 0x3800), 0x3800u);
    auto with = [&](std::size_t at, std::uint32_t v) {
        auto c = b;
        for (int i = 0; i < 4; ++i)
            c[at + i] = std::byte(v >> (8 * i));
        return c;
    };
    EXPECT_EQ(WiseStubLength(with(29, 1000), 1000, 0x3800), std::nullopt); // not below the size
    EXPECT_EQ(WiseStubLength(with(77, 1000), 1000, 0x3800), 0x3800u);      // the size itself
    EXPECT_EQ(WiseStubLength(with(77, 999), 1000, 0x3800), std::nullopt);
    auto no8 = b;
    no8[90] = std::byte{7}; // field 81 (0) lies within the file: bytes 88-90 must be 0, 0, 8
    EXPECT_EQ(WiseStubLength(no8, 1000, 0x3800), std::nullopt);
    auto far = with(81, 1001);
    far[90] = std::byte{7}; // past the file: the 0, 0, 8 bytes are not required
    EXPECT_EQ(WiseStubLength(far, 1000, 0x3800), 0x3800u);
}

TEST(WiseSniffer, ClaimsWrittenInstallersAtEveryStubLength) {
    for (std::uint32_t stub : {0x3000u, 0x3800u, 0x3A00u, 0x4C80u, 0x4A60u}) {
        for (std::uint8_t record : {0, 6}) {
            InstallerSpec spec;
            spec.stubLength = stub;
            spec.headerRecord = record;
            const auto inst = BuildInstaller(TypicalFiles(), spec);
            EXPECT_TRUE(SniffWise(inst.image)) << stub;
            EXPECT_EQ(FindWiseHeader(inst.image), inst.headerOffset) << stub;
        }
    }
}

TEST(WiseSniffer, TheFamiliesTableNamesWiseForAnInstallerAndNoOtherFamilyClaimsIt) {
    for (bool local : {false, true}) {
        InstallerSpec spec;
        spec.localHeaders = local; // the local headers' "PK" 03 04 lie past the stub
        const auto inst = BuildInstaller(TypicalFiles(), spec);
        std::vector<std::string_view> claimants;
        for (const Family* family : RegisteredFamilies())
            if (family->sniff(inst.image)) claimants.push_back(family->prefix);
        EXPECT_EQ(claimants, std::vector<std::string_view>{"WISE"}) << local;
        const Family* found = IdentifyFamily(inst.image);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->open, &OpenWise);
    }
}

TEST(WiseSniffer, RefusesOtherBytesAndCutHeads) {
    const auto inst = BuildInstaller(TypicalFiles());
    const std::span<const std::byte> image(inst.image);
    EXPECT_FALSE(SniffWise(image.first(0x3000 + 100)));     // cut inside the header
    EXPECT_FALSE(SniffWise(image.first(image.size() - 1))); // the size field no longer fits
    auto noMz = inst.image;
    noMz[0] = std::byte{'Z'};
    EXPECT_FALSE(SniffWise(noMz));
    EXPECT_FALSE(SniffWise(std::vector<std::byte>(0x4000, std::byte{0})));
}

} // namespace
} // namespace oxa::unp
