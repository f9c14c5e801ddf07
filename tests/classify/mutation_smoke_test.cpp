// Damages field-built fixtures many ways and checks only that every entry point answers
// cleanly (the sanitizer configuration turns a bad read into a failure).
#include "fixture_builder.h"
#include "oxa/classify/archive_detect.h"
#include "oxa/classify/object_class.h"
#include "oxa/classify/pe_image.h"

#include <gtest/gtest.h>
#include <random>

namespace oxa::classify {
namespace {

using test::Bytes;
using test::PeSpec;

// Damages copies of four built fixtures at random and sends each copy through the parser, lenient
// and strict, the classifier, and the archive and embedded-image searches. What comes back is
// checked only for offsets and extents that fit the buffer, since damaged input has no other known
// answer. The buffer is passed with its real size after any cut, so an empty input is possible
// too.
void Exercise(const std::vector<std::byte>& bytes) {
    const ByteView view(bytes);
    if (const auto image = ParsePe(view, bytes.size())) {
        if (image->entry_point_offset) {
            EXPECT_LT(*image->entry_point_offset, bytes.size());
        }
    }
    (void)ParsePe(view, bytes.size(), PeStrictness::kStrict);
    (void)ClassifyObject({view, bytes.size(), "exe"});
    const SpanSource source(view);
    if (const auto match = DetectArchive(source)) {
        EXPECT_LT(match->offset, bytes.size());
    }
    for (const EmbeddedImage& image : FindEmbeddedExecutables(source))
        EXPECT_LE(image.extent, bytes.size() - image.offset);
}

TEST(MutationSmoke, DamagedExecutablesAndSelfExtractors) {
    PeSpec two_sections;
    two_sections.sections.push_back({".data", 0x80, 0x2000, 0x200, 0x400});
    Bytes joined = PeSpec{}.Build();
    joined.Append(two_sections.Build().span());
    Bytes sfx = PeSpec{}.Build();
    // The calls run left to right, and each size() sees the growth before it. After the 4-byte
    // signature, size() - 4 is the zip header's start, so the 1 lands in its name length field at
    // +26.
    sfx.Text(sfx.size(), "PK\x03\x04").U16(sfx.size() - 4 + 26, 1).Resize(sfx.size() + 40);
    const std::vector<std::vector<std::byte>> fixtures = {
        PeSpec{}.Build().vec(), two_sections.Build().vec(), joined.vec(), sfx.vec()};
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (const auto& fixture : fixtures) {
        for (int round = 0; round < 1000; ++round) {
            std::vector<std::byte> damaged = fixture;
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits; ++e) {
                // Headers live in the first 0x200 bytes; aim most edits there.
                const std::size_t limit = (random() % 4 == 0) ? damaged.size() : 0x200;
                damaged[random() % std::min(limit, damaged.size())] =
                    static_cast<std::byte>(random());
            }
            // The modulus is size + 1, so a cut can leave anything from nothing to the full
            // length.
            if (random() % 5 == 0) damaged.resize(random() % (damaged.size() + 1));
            Exercise(damaged);
        }
    }
}

} // namespace
} // namespace oxa::classify
