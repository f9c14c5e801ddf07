// Which walker each container type code gets under each option bit.
#include "container_choice.h"

#include <gtest/gtest.h>

namespace oxa::engine {
namespace {

// One mask per option field of TScanOptions; each case sets a single bit in one member and leaves
// the other two at zero.
struct OptionBit {
    std::int64_t archives = 0, installers = 0, containers = 0;
};

TEST(ContainerChoice, EachCodeFollowsItsOwnOptionBit) {
    struct Case {
        std::int32_t code;
        OptionBit bit;
        ContainerWalk walk;
    };
    std::vector<Case> cases;
    // Code n belongs to bit n - 1 of ArchiveTypes: code 1 pairs with 0x1, code 19 with 0x40000.
    for (std::int32_t code = 1; code <= 19; ++code) // 16..19: xz, zstd, compress, lzma
        cases.push_back({code, {std::int64_t{1} << (code - 1), 0, 0}, ContainerWalk::Archive});
    cases.push_back({102, {0, 0, OXA_CONTAINER_CHM}, ContainerWalk::Archive});
    cases.push_back({201, {0, OXA_INSTALLER_NSIS, 0}, ContainerWalk::Archive});
    cases.push_back({202, {0, OXA_INSTALLER_WISE, 0}, ContainerWalk::Archive});
    cases.push_back({301, {0, 0, OXA_CONTAINER_EMBEDDED_EXE}, ContainerWalk::Embedded});

    for (const Case& c : cases) {
        TScanOptions only{};
        only.ArchiveTypes = c.bit.archives;
        only.InstallerTypes = c.bit.installers;
        only.ContainerTypes = c.bit.containers;
        EXPECT_EQ(ContainerWalkFor(c.code, &only), c.walk) << c.code;
        // Every other bit, its own cleared: nothing.
        TScanOptions others{};
        // Complementing a zero mask gives all ones. For code 201 the archive and container fields
        // become -1 and InstallerTypes lacks only the NSIS bit, so a lookup in the wrong field or
        // bit would find a walker here.
        others.ArchiveTypes = ~c.bit.archives;
        others.InstallerTypes = ~c.bit.installers;
        others.ContainerTypes = ~c.bit.containers;
        EXPECT_EQ(ContainerWalkFor(c.code, &others), ContainerWalk::None) << c.code;
    }
}

TEST(ContainerChoice, OnlyTheLowHalvesAndKnownCodesCount) {
    TScanOptions high{};
    // Nineteen ones moved up to bits 32 to 50 leave the low 32 bits zero.
    high.ArchiveTypes = std::int64_t{0x7FFFF} << 32;
    high.InstallerTypes = std::int64_t{3} << 32;
    high.ContainerTypes = std::int64_t{7} << 32;
    for (std::int32_t code : {1, 11, 15, 19, 102, 201, 202, 301})
        EXPECT_EQ(ContainerWalkFor(code, &high), ContainerWalk::None) << code;

    TScanOptions all{};
    // With all 64 bits set in each field, None can come only from the code itself.
    all.ArchiveTypes = all.InstallerTypes = all.ContainerTypes = -1;
    // These include the neighbours of known codes, such as 0 and 20 around 1 to 19.
    for (std::int32_t code : {0, -1, 20, 32, 101, 103, 200, 203, 300, 302})
        EXPECT_EQ(ContainerWalkFor(code, &all), ContainerWalk::None) << code;
    EXPECT_EQ(ContainerWalkFor(1, nullptr), ContainerWalk::None);
}

} // namespace
} // namespace oxa::engine
