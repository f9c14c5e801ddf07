// libmspack's own test cabinets and help files (fixtures/PROVENANCE), clam.chm and help files
// made at test time by chmcmd, walked in process and checked against cabextract and
// extract_chmLib: LZX and Quantum folders, a cabinet set opened one part at a time, the help
// system's entries passed over, and damaged samples that once hung or overran decoders.
#include "../support.h"
#include "mspack/cabinet.h"
#include "mspack/chm.h"
#include "mutation.h"
#include "oxa/platform/text.h"
#include "peer_walk.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

const std::string kFixtures = OXA_MSPACK_FIXTURES;

std::map<std::string, std::string> Cabextract(const std::string& cabinet, const ScratchDir& dir) {
    const std::string out = dir / "peer";
    std::filesystem::remove_all(out);
    const auto run = Shell("cabextract -q -d " + Quote(out) + " " + Quote(cabinet) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return PeerTree(out);
}

// The pages extract_chmLib writes, without the help system's own entries ("#…", "$…").
std::map<std::string, std::string> ExtractChm(const std::string& chm, const ScratchDir& dir) {
    const std::string out = dir / "peer";
    std::filesystem::remove_all(out);
    const auto run = Shell("extract_chmLib " + Quote(chm) + " " + Quote(out) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return PeerTree(out, [](const std::string& path) { return path[0] != '#' && path[0] != '$'; });
}

class CabSamples : public ::testing::TestWithParam<const char*> {};

TEST_P(CabSamples, ItemsEqualCabextractInEveryMode) {
    OXA_REQUIRE(oxa::test::Tool("cabextract"));
    ScratchDir dir;
    const std::string path = kFixtures + "/" + GetParam();
    const auto peer = Cabextract(path, dir);
    ASSERT_FALSE(peer.empty());
    const auto cabinet = ReadAll(path);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, cabinet, OptionsFor(mode));
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(Delivered(walk), peer);
        EXPECT_EQ(walk.items.size(), peer.size());
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Libmspack, CabSamples,
                         ::testing::Values("mszip_lzx_qtm.cab", "normal_2files_2folders.cab"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A set of five parts whose three files all span the set. Opened alone, the first part offers
// the three files and fails each (continued into the next part: not scanned, never delivered);
// the later parts continue a folder of the part before, so nothing of theirs is offered.
// Joined by cabextract, the set yields the three files, which no part alone can.
TEST(CabMsSet, PartsOpenedAloneOfferOnlyWhatTheyStart) {
    ScratchDir dir;
    for (int part = 1; part <= 5; ++part) {
        SCOPED_TRACE(part);
        const auto cabinet = ReadAll(kFixtures + "/multi_basic_pt" + std::to_string(part) + ".cab");
        for (const Mode& mode : kModes) {
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, cabinet, OptionsFor(mode));
            ASSERT_TRUE(walk.opened);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_TRUE(walk.Delivered().empty());
            EXPECT_EQ(walk.items.size(), part == 1 ? 3u : 0u);
            for (const auto& item : walk.items) {
                EXPECT_EQ(item.code, OXA_UNP_DATA_ERROR);
                EXPECT_NE(item.diagnostic, "");
            }
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
    OXA_REQUIRE(oxa::test::Tool("cabextract"));
    for (int part = 1; part <= 5; ++part) {
        const std::string name = "multi_basic_pt" + std::to_string(part) + ".cab";
        std::filesystem::copy_file(kFixtures + "/" + name, dir / ("cabd_" + name));
    }
    EXPECT_EQ(Cabextract(dir / "cabd_multi_basic_pt1.cab", dir).size(), 3u);
}

// Damaged samples: nothing is delivered from them that cabextract cannot extract either, the
// walk ends, and no temporary file stays.
TEST(CabMsSamples, DamagedSamplesEndCleanly) {
    for (const char* name :
         {"cve-2010-2800-mszip-infinite-loop.cab", "cve-2014-9556-qtm-infinite-loop.cab",
          "cve-2015-4471-lzx-under-read.cab", "cve-2017-11423-fname-overread.cab",
          "lzx-premature-matches.cab"}) {
        SCOPED_TRACE(name);
        const auto cabinet = ReadAll(kFixtures + "/" + name);
        for (const Mode& mode : kModes) {
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, cabinet, OptionsFor(mode));
            EXPECT_FALSE(walk.ranOut);
            EXPECT_TRUE(walk.Delivered().empty());
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
}

TEST(CabMsSamples, ThreeFolderCabinetDamagedCopiesEndCleanly) {
    const auto cabinet = ReadAll(kFixtures + "/mszip_lzx_qtm.cab");
    unp::kit::ForEachMutation(
        cabinet, 200,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options;
            options.delivery =
                m.number % 2 ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenCabMs, m.bytes, options);
            EXPECT_FALSE(walk.ranOut) << m.what;
            EXPECT_EQ(walk.exceptions, 0) << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.what;
        },
        64);
}

// clam.chm holds three pages among the help system's entries.
TEST(ChmFamily, ClamChmOffersItsThreePagesAsExtractChmLibDoes) {
    const std::string clam = "/usr/share/clamav-testfiles/clam.chm";
    OXA_REQUIRE(oxa::test::File(clam, "clamav-testfiles"));
    OXA_REQUIRE(oxa::test::Tool("extract_chmLib"));
    ScratchDir dir;
    const auto peer = ExtractChm(clam, dir);
    ASSERT_EQ(peer.size(), 3u);
    const auto image = ReadAll(clam);
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenChm, image, OptionsFor(mode));
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(walk.end, OXA_UNP_END);
        ASSERT_EQ(walk.items.size(), 3u);
        std::map<std::string, std::string> got;
        for (const auto& [name, hash] : Delivered(walk))
            got[name.substr(1)] = hash; // the directory's names begin with "/"
        EXPECT_EQ(got, peer);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// A help file compiled at test time by chmcmd (LZX-compressed section): pages in a folder,
// random bytes, a page larger than one LZX reset interval; then damaged copies of it.
TEST(ChmFamily, CompiledHelpFileItemsEqualExtractChmLib) {
    OXA_REQUIRE(oxa::test::Tool("chmcmd"));
    OXA_REQUIRE(oxa::test::Tool("extract_chmLib"));
    ScratchDir dir;
    const auto made = Shell(
        "cd " + Quote(dir.path()) +
        " && mkdir sub && echo '<html><body>one</body></html>' > index.html && seq 1 40000 > "
        "sub/data.txt && head -c 70000 /dev/urandom > blob.bin && printf '[OPTIONS]\\nCompiled "
        "file=out.chm\\nDefault topic=index.html\\nTitle=t\\n\\n[FILES]\\nindex.html\\n"
        "sub/data.txt\\nblob.bin\\n' > p.hhp && chmcmd p.hhp 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto peer = ExtractChm(dir / "out.chm", dir);
    ASSERT_TRUE(peer.contains("sub/data.txt"));
    ASSERT_TRUE(peer.contains("blob.bin"));
    auto image = ReadAll(dir / "out.chm");
    // chmcmd repeats the first header GUID where Microsoft's compiler writes its successor
    // ({7C01FD11-...}); libmspack insists on the latter, chmlib reads either.
    ASSERT_GT(image.size(), 0x28u);
    image[0x28] = std::byte{0x11};
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const WalkOutcome walk = unp::kit::Walk(&unp::OpenChm, image, OptionsFor(mode));
        ASSERT_TRUE(walk.opened);
        std::map<std::string, std::string> got;
        for (const auto& [name, hash] : Delivered(walk))
            got[name.substr(1)] = hash;
        EXPECT_EQ(got, peer);
        EXPECT_EQ(walk.items.size(), peer.size());
        EXPECT_EQ(walk.leftovers, 0u);
    }
    unp::kit::ForEachMutation(
        image, 100,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options;
            options.delivery =
                m.number % 2 ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenChm, m.bytes, options);
            EXPECT_FALSE(walk.ranOut) << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.what;
        },
        32);
}

TEST(ChmFamily, DamagedSamplesEndCleanly) {
    for (const char* name :
         {"cve-2015-4468-namelen-bounds.chm", "cve-2017-6419-lzx-negative-spaninfo.chm",
          "cve-2018-14680-blank-filenames.chm", "cve-2019-1010305-name-overread.chm",
          "encints-64bit-both.chm"}) {
        SCOPED_TRACE(name);
        const auto image = ReadAll(kFixtures + "/" + name);
        for (const Mode& mode : kModes) {
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenChm, image, OptionsFor(mode));
            EXPECT_FALSE(walk.ranOut);
            EXPECT_EQ(walk.exceptions, 0);
            EXPECT_EQ(walk.leftovers, 0u);
        }
    }
}

TEST(ChmFamily, SnifferWantsItsSignature) {
    EXPECT_TRUE(unp::SniffChm(std::as_bytes(std::span(std::string_view("ITSF\3\0\0\0", 8)))));
    EXPECT_FALSE(unp::SniffChm(std::as_bytes(std::span(std::string_view("ITS")))));
    EXPECT_FALSE(unp::SniffChm(std::as_bytes(std::span(std::string_view("MSCF\0\0\0\0", 8)))));
}

} // namespace
} // namespace oxa::unptest
