// The ISO family's ISO 9660 reader over images made at test time by genisoimage and xorriso,
// cross-checked against 7z's extraction of the same image: every stored-sector layout, both
// kinds of names, delivery into buffers and files, the stingy input.
#include "iso/iso_reader.h"
#include "iso_images.h"
#include "oxa/platform/text.h"

#include <gtest/gtest.h>

namespace oxa::isotest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;
using unptest::ReadAll;
using unptest::ScratchDir;

struct ImageCase {
    const char* name;
    const char* make; // shell in a folder holding src/; writes a.iso
    bool fold;        // 8-bit names: compared with the peer's ignoring case
};

const ImageCase kImages[] = {
    {"plain", "genisoimage -quiet -o a.iso src", true},
    {"joliet", "genisoimage -quiet -J -o a.iso src", false},
    {"rock_ridge", "genisoimage -quiet -R -o a.iso src", true},
    {"joliet_rock_ridge", "genisoimage -quiet -J -R -o a.iso src", false},
    {"xorriso", "xorriso -outdev a.iso -joliet on -map src / >/dev/null", false},
};

class IsoImages : public ::testing::TestWithParam<ImageCase> {
  protected:
    void SetUp() override {
        MakeTree(dir_.path());
        ASSERT_TRUE(RunIn(dir_.path(), GetParam().make));
        image_ = ReadAll(dir_ / "a.iso");
        peer_ = PeerHashes(dir_ / "a.iso", GetParam().fold);
        ASSERT_EQ(peer_.size(), 4u); // a.bin, b.txt, dir/big.bin, dir/sub/c.txt
    }

    // The walk's items equal the peer's files.
    void ExpectPeerItems(std::span<const std::byte> image, const WalkOptions& options) {
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, image, options);
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(walk.items.size(), peer_.size()); // nothing skipped, no empty file
        EXPECT_EQ(ItemHashes(walk, GetParam().fold), peer_);
        EXPECT_EQ(walk.leftovers, 0u);
    }

    ScratchDir dir_;
    Bytes image_;
    std::map<std::string, std::string> peer_;
};

TEST_P(IsoImages, ItemsEqualThePeersFilesInEveryDelivery) {
    for (bool fromFile : {false, true}) {
        for (auto delivery : {unp::kit::Delivery::Buffers, unp::kit::Delivery::Files}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "memory") +
                         (delivery == unp::kit::Delivery::Files ? " into files" : " into buffers"));
            ExpectPeerItems(image_, {.fromFile = fromFile, .delivery = delivery});
        }
    }
}

TEST_P(IsoImages, StingyInputGivesTheSameItems) {
    ExpectPeerItems(image_, {.stingy = true});
}

// Sector n's user data lies at base + n x stride whatever precedes the image: raw sectors
// with their 16 header bytes, a 150-sector pregap, headers of odd and sector-multiple lengths
// (a 4,112-byte header once put sector 0 at byte 16). An image in memory is read in place, a
// file through copied runs: both give the same items.
TEST_P(IsoImages, StoredSectorLayoutsGiveTheSameItems) {
    const struct {
        const char* layout;
        Bytes image;
    } layouts[] = {
        {"raw 2352", RawImage(image_)},
        {"raw 2352 behind a pregap", RawImage(image_, 150)},
        {"header of 300 bytes", WithHeader(image_, 300)},
        {"header of 4112 bytes", WithHeader(image_, 4112)},
        {"header of 65536 bytes", WithHeader(image_, 65536)},
        {"raw behind a header", WithHeader(RawImage(image_), 4112)},
    };
    for (const auto& l : layouts) {
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(std::string(l.layout) + (fromFile ? ", from a file" : ", in memory"));
            ExpectPeerItems(l.image, {.fromFile = fromFile});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Iso, IsoImages, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

class IsoReader : public ::testing::Test {
  protected:
    void SetUp() override { MakeTree(dir_.path()); }
    Bytes Make(const std::string& command) {
        EXPECT_TRUE(RunIn(dir_.path(), command));
        return ReadAll(dir_ / "a.iso");
    }
    ScratchDir dir_;
};

// Executables, ZIP and RAR archives are never read as disc images, even with a descriptor.
TEST_F(IsoReader, ForeignMagicAndMisplacedDescriptorsAreRefused) {
    const Bytes image = Make("genisoimage -quiet -J -o a.iso src");
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"MZ",
         [&] {
             Bytes b = image;
             b[0] = std::byte{'M'};
             b[1] = std::byte{'Z'};
             return b;
         }()},
        {"pk",
         [&] {
             Bytes b = image;
             b[0] = std::byte{'p'};
             b[1] = std::byte{'k'};
             return b;
         }()},
        {"Rar",
         [&] {
             Bytes b = image;
             b[0] = std::byte{'R'}, b[1] = std::byte{'a'}, b[2] = std::byte{'r'};
             return b;
         }()},
        {"descriptor past the first MiB", WithHeader(image, (1u << 20) + 2048)},
        {"shorter than 32 bytes", Bytes(image.begin(), image.begin() + 31)},
        {"no descriptor", Bytes(40000, std::byte{0})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(unp::kit::Walk(&unp::OpenIso, c.bytes).opened) << c.what;
    }
    // The same image behind a header just under the limit still opens.
    EXPECT_TRUE(unp::kit::Walk(&unp::OpenIso, WithHeader(image, (1u << 20) - 2048)).opened);
}

TEST_F(IsoReader, AnItemOverTheCapIsTooLargeAndTheWalkGoesOn) {
    const Bytes image = Make("genisoimage -quiet -J -o a.iso src");
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, image, {.maxItemSize = 100'000});
    ASSERT_TRUE(walk.opened);
    ASSERT_EQ(walk.items.size(), 4u);
    std::map<std::string, int32_t> codes;
    for (const auto& item : walk.items)
        codes[platform::Utf16ToUtf8(item.name)] = item.code;
    EXPECT_EQ(codes["dir\\big.bin"], OXA_UNP_TOO_LARGE);
    EXPECT_EQ(codes["a.bin"], OXA_UNP_ITEM);
    EXPECT_EQ(codes["dir\\sub\\c.txt"], OXA_UNP_ITEM);
}

TEST_F(IsoReader, TheFirstItemCallStartsAgain) {
    const Bytes image = Make("genisoimage -quiet -J -o a.iso src");
    auto input = unp::Input::FromMemory(image, 0);
    ASSERT_TRUE(input);
    unp::OpenRequest request;
    request.input = *input;
    request.sink.maxItemSize = 1u << 30;
    request.sink.tempName = [&](int32_t i) { return dir_ / ("t" + std::to_string(i)); };
    const auto container = unp::OpenIso(request);
    ASSERT_TRUE(container);
    const auto first = container->Item(0);
    ASSERT_EQ(first.code, OXA_UNP_ITEM);
    ASSERT_EQ(container->Item(1).code, OXA_UNP_ITEM);
    const auto again = container->Item(0);
    EXPECT_EQ(again.code, OXA_UNP_ITEM);
    EXPECT_EQ(again.name, first.name);
}

class IsoDamage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(IsoDamage, DamagedCopiesAreSurvived) {
    ScratchDir dir;
    MakeTree(dir.path());
    // A small tree keeps each walk short.
    ASSERT_TRUE(RunIn(dir.path(), "rm src/dir/big.bin && " + std::string(GetParam().make)));
    const Bytes image = ReadAll(dir / "a.iso");
    ASSERT_TRUE(RunIn(dir.path(), "mkdir tmp"));
    // Damage aimed at the descriptors and directories, where the reader's decisions are.
    SweepDamage(image, 0, 26 * 2048, 300, dir / "tmp");
}

INSTANTIATE_TEST_SUITE_P(Iso, IsoDamage, ::testing::Values(kImages[0], kImages[1], kImages[4]),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::isotest
