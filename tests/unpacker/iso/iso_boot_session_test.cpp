// Boot images and sessions on images made by genisoimage and xorriso: El Torito floppy,
// no-emulation and hard-disk images under boot.images, a damaged catalogue, two-session
// images as session1 and session2, and xorriso's growing image as its newest tree.
#include "iso/iso_format.h"
#include "iso/iso_reader.h"
#include "iso_images.h"
#include "oxa/platform/text.h"

#include <fstream>
#include <gtest/gtest.h>

namespace oxa::isotest {
namespace {

using unp::kit::WalkOutcome;
using unptest::HashBytes;
using unptest::HashFile;
using unptest::ReadAll;
using unptest::ScratchDir;

std::map<std::string, std::string> NameHashes(const WalkOutcome& walk) {
    std::map<std::string, std::string> out;
    for (const auto* item : walk.Delivered())
        out[platform::Utf16ToUtf8(item->name)] = HashBytes(item->bytes.data(), item->bytes.size());
    return out;
}

class IsoBoot : public ::testing::Test {
  protected:
    void SetUp() override {
        // A floppy image, a 5,000-byte loader and a 1 MiB hard-disk image whose first
        // partition starts at sector 1 and holds 2,047 sectors.
        ASSERT_TRUE(RunIn(dir_.path(),
                          "mkdir src && echo hello > src/h.txt && "
                          "head -c 1474560 /dev/urandom > src/floppy.img && "
                          "head -c 5000 /dev/urandom > src/loader.bin && "
                          "head -c 1048576 /dev/zero > src/hd.img && "
                          "printf '\\200\\0\\0\\0\\203\\0\\0\\0\\1\\0\\0\\0\\377\\7\\0\\0' | "
                          "dd of=src/hd.img bs=1 seek=446 conv=notrunc status=none && "
                          "printf '\\125\\252' | dd of=src/hd.img bs=1 seek=510 conv=notrunc "
                          "status=none"));
    }
    WalkOutcome Make(const std::string& options) {
        EXPECT_TRUE(RunIn(dir_.path(), "genisoimage -quiet -J -c boot.cat " + options +
                                           " -o a.iso src 2>/dev/null"));
        image_ = ReadAll(dir_ / "a.iso");
        return unp::kit::Walk(&unp::OpenIso, image_);
    }
    std::string Src(const std::string& name) { return HashFile(dir_ / ("src/" + name)); }

    ScratchDir dir_;
    Bytes image_;
};

TEST_F(IsoBoot, BootImagesFollowTheTreeUnderBootImages) {
    const struct {
        const char* options;
        const char* item;
        std::size_t size;
        const char* source;
    } cases[] = {
        {"-b floppy.img", "boot.images\\floppy_1.44.00.ima", 1474560, "floppy.img"},
        {"-b loader.bin -no-emul-boot -boot-load-size 4", "boot.images\\no_emul.00", 2048,
         "loader.bin"},
        // The emulated disk ends where its first partition does: (1 + 2,047) x 512 bytes.
        {"-b hd.img -hard-disk-boot", "boot.images\\harddisk.00", 1048576, "hd.img"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const WalkOutcome walk = Make(c.options);
        ASSERT_TRUE(walk.opened);
        const auto delivered = walk.Delivered();
        ASSERT_FALSE(delivered.empty());
        const auto* last = delivered.back();
        EXPECT_EQ(platform::Utf16ToUtf8(last->name), c.item);
        ASSERT_EQ(last->bytes.size(), c.size);
        const auto whole = ReadAll(dir_ / (std::string("src/") + c.source));
        EXPECT_TRUE(std::equal(last->bytes.begin(), last->bytes.end(), whole.begin()));
        // The tree itself is listed as well, before the boot items.
        EXPECT_EQ(NameHashes(walk).at("h.txt"), Src("h.txt"));
    }
}

// The validation entry's words must add up to 0; the boot record's identifier must end with
// a zero byte. Either fault leaves the image without boot items, its tree intact.
TEST_F(IsoBoot, ADamagedCatalogueOrBootRecordGivesNoBootItems) {
    Make("-b floppy.img");
    const Bytes good = image_;
    const std::size_t record = 17 * 2048; // genisoimage's boot record follows the primary
    // The identifier the reader expects is the one the image maker wrote.
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(good.data()) + record + 7,
                               oxa::unp::iso::kElToritoId.size()),
              oxa::unp::iso::kElToritoId);
    const std::size_t catalogue = 2048 * (std::to_integer<std::size_t>(good[record + 71]) |
                                          std::to_integer<std::size_t>(good[record + 72]) << 8);
    for (const std::size_t at : {catalogue + 4, record + 30}) {
        Bytes bad = good;
        bad[at] ^= std::byte{0x01};
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, bad);
        ASSERT_TRUE(walk.opened);
        const auto names = NameHashes(walk);
        EXPECT_EQ(names.count("boot.images\\floppy_1.44.00.ima"), 0u) << at;
        EXPECT_EQ(names.count("h.txt"), 1u) << at;
    }
}

// Through the library and unpwalk, from a file and from memory, into buffers and files: the
// tree's hashes and the floppy image under its boot name, on every stored-sector layout.
TEST_F(IsoBoot, UnpwalkListsTheTreeAndTheBootImage) {
    Make("-b floppy.img");
    const struct {
        const char* name;
        Bytes bytes;
    } layouts[] = {{"plain.iso", image_},
                   {"raw.bin", RawImage(image_)},
                   {"pregap.bin", RawImage(image_, 150)},
                   {"header.img", WithHeader(image_, 4112)}};
    std::map<std::string, std::string> expected;
    for (const char* name : {"h.txt", "floppy.img", "loader.bin", "hd.img"})
        expected[name] = Src(name);
    expected["boot.cat"] = "";
    expected["boot.images\\floppy_1.44.00.ima"] = Src("floppy.img");
    for (const auto& l : layouts) {
        const std::string path = dir_ / l.name;
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(l.bytes.data()),
                      static_cast<std::streamsize>(l.bytes.size()));
        }
        for (const char* mode : {"", "--mem", "--deliver file"}) {
            SCOPED_TRACE(std::string(l.name) + " " + mode);
            const auto walk =
                unptest::Walk("ISO " + unptest::Quote(path) + " " + mode, dir_ / "tmp");
            ASSERT_EQ(walk.opened, 1);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            std::map<std::string, std::string> got;
            for (const auto& line : walk.lines) {
                EXPECT_EQ(line.code, OXA_UNP_ITEM) << line.name;
                got[line.name] = line.name == "boot.cat" ? "" : line.hash;
            }
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(IsoSessions, TwoSessionsAreListedAsSession1AndSession2) {
    ScratchDir dir;
    // The second session is written to start where the first one ends and appended to it.
    ASSERT_TRUE(RunIn(dir.path(),
                      "mkdir s1 s2 && echo one > s1/one.txt && echo two > s2/two.txt && "
                      "genisoimage -quiet -J -R -o a.iso s1 && "
                      "n=$(( $(stat -c %s a.iso) / 2048 )) && "
                      "genisoimage -quiet -J -R -C 0,$n -M a.iso -o b.part s2 && "
                      "cat a.iso b.part > ms.iso"));
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, ReadAll(dir / "ms.iso"));
    ASSERT_TRUE(walk.opened);
    const std::string one = HashBytes("one\n", 4);
    const std::string two = HashBytes("two\n", 4);
    EXPECT_EQ(NameHashes(walk), (std::map<std::string, std::string>{{"session1\\one.txt", one},
                                                                    {"session2\\one.txt", one},
                                                                    {"session2\\two.txt", two}}));
}

// xorriso grows a file image in place: the descriptor at sector 16 describes the newest
// session's tree, which holds the older files too. One volume, no prefix.
TEST(IsoSessions, XorrisosGrownImageIsItsNewestTree) {
    ScratchDir dir;
    ASSERT_TRUE(RunIn(dir.path(), "mkdir s1 s2 && echo one > s1/one.txt && echo two > s2/two.txt "
                                  "&& xorriso -outdev g.iso -joliet on -map s1 / >/dev/null && "
                                  "xorriso -dev g.iso -joliet on -map s2 /s2 >/dev/null"));
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenIso, ReadAll(dir / "g.iso"));
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(NameHashes(walk),
              (std::map<std::string, std::string>{{"one.txt", HashBytes("one\n", 4)},
                                                  {"s2\\two.txt", HashBytes("two\n", 4)}}));
    EXPECT_EQ(NameHashes(walk).size(), PeerHashes(dir / "g.iso", false).size());
}

} // namespace
} // namespace oxa::isotest
