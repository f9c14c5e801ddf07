// Container headers built field by field: the formats no Debian tool writes (RAR, ACE, LZH,
// RPM lead, InstallShield cabinet, NSIS first header), validation failures, and the cpio probe.
#include "crc_for_tests.h"
#include "fixture_builder.h"
#include "oxa/classify/archive_detect.h"
#include "oxa/classify/archive_probes.h"
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/object_class.h"

#include <gtest/gtest.h>

namespace oxa::classify {
namespace {

using test::BitwiseCrc32;
using test::Bytes;
using test::PeSpec;

std::uint32_t CrcOf(const Bytes& b, std::size_t from, std::size_t length) {
    return BitwiseCrc32(b.span().subspan(from, length));
}

Bytes Rar4() {
    Bytes b;
    b.Text(0, std::string_view("Rar!\x1A\x07\x00", 7));
    b.U8(9, 0x73)    // HEAD_TYPE: main archive header
        .U16(10, 0)  // HEAD_FLAGS
        .U16(12, 13) // HEAD_SIZE
        .U16(14, 0)  // HighPosAV
        .U32(16, 0); // PosAV
    b.U16(7, static_cast<std::uint16_t>(CrcOf(b, 9, 11)));
    b.Resize(64);
    return b;
}

Bytes Rar5() {
    Bytes b;
    b.Text(0, std::string_view("Rar!\x1A\x07\x01\x00", 8));
    b.U8(12, 3)     // header size (vint): type, flags, archive flags
        .U8(13, 1)  // header type: main archive header
        .U8(14, 0)  // header flags
        .U8(15, 0); // archive flags
    b.U32(8, CrcOf(b, 12, 4));
    b.Resize(64);
    return b;
}

Bytes Ace() {
    Bytes b;
    b.U16(2, 31)   // HEAD_SIZE: bytes after this field
        .U8(4, 0)  // HEAD_TYPE: main header
        .U16(5, 0) // HEAD_FLAGS
        .Text(7, "**ACE**")
        .U8(14, 20)  // version to extract
        .U8(15, 20)  // version made by
        .U8(16, 2)   // host OS
        .U8(17, 0)   // volume number
        .U32(18, 0)  // time
        .Resize(35); // reserved bytes, comment size...
    b.U16(0, static_cast<std::uint16_t>(~CrcOf(b, 4, 31)));
    return b;
}

Bytes Arj() {
    Bytes b;
    b.Text(0, "\x60\xEA").U16(2, 37);        // basic header size: fixed part, name, comment
    b.U8(4, 30)                              // first header size
        .U8(5, 11)                           // archiver version
        .U8(6, 1)                            // minimum version to extract
        .U8(7, 2)                            // host OS: Unix
        .U8(8, 0)                            // flags
        .U8(9, 0)                            // security version
        .U8(10, 2);                          // file type: main header
    b.Text(34, "a.arj").U8(39, 0).U8(40, 0); // name and empty comment, zero-terminated
    b.U32(41, CrcOf(b, 4, 37)).U16(45, 0);   // check value, no extended header
    return b;
}

Bytes NsisFirstHeader(std::uint32_t data_length) {
    Bytes b;
    b.U32(0, 0)             // flags
        .U32(4, 0xDEADBEEF) // signature
        .Text(8, "NullsoftInst")
        .U32(20, 0x1000)       // header length
        .U32(24, data_length); // everything from the first header on
    return b;
}

Bytes PeWithOverlay(const Bytes& overlay) {
    Bytes pe = PeSpec{}.Build();
    pe.Append(overlay.span());
    return pe;
}

std::optional<ArchiveMatch> Detect(const Bytes& b) {
    return DetectArchive(SpanSource(ByteView(b.span())));
}

void ExpectMatch(const Bytes& b, ArchiveType type, std::uint32_t offset, const char* name) {
    const auto match = Detect(b);
    ASSERT_TRUE(match) << name;
    EXPECT_EQ(match->type, type) << name << " got " << NameOf(match->type);
    EXPECT_EQ(match->offset, offset) << name;
}

TEST(ArchiveHeaders, FormatsAtTheStart) {
    Bytes lzh(64);
    lzh.U8(0, 30).Text(2, "-lh5-").U8(20, 1); // header size, method, level 1
    Bytes rpm(96);
    rpm.Text(0, "\xED\xAB\xEE\xDB").U8(4, 3).U8(5, 0); // lead: magic, version 3.0
    Bytes iscab(64);
    iscab.Text(0, "ISc(").U32(4, 0x01000004);
    Bytes chm(96);
    chm.Text(0, "ITSF").U32(4, 3);
    Bytes deb(96);
    deb.Text(0, "!<arch>\ndebian-binary   ");
    Bytes udf(0x9800);
    udf.Text(0x8000, std::string_view("\0BEA01\x01", 7));
    Bytes compress(16);
    compress.Text(0, "\x1F\x9D").U8(2, 0x90); // block mode, 16-bit codes
    struct Case {
        const char* name;
        Bytes bytes;
        ArchiveType type;
    };
    const Case cases[] = {
        {"rar4", Rar4(), ArchiveType::kRar},
        {"rar5", Rar5(), ArchiveType::kRar},
        {"ace", Ace(), ArchiveType::kAce},
        {"arj", Arj(), ArchiveType::kArj},
        {"lzh", lzh, ArchiveType::kLzh},
        {"rpm", rpm, ArchiveType::kRpm},
        {"iscab", iscab, ArchiveType::kIsCab},
        {"chm", chm, ArchiveType::kChm},
        {"deb", deb, ArchiveType::kDeb},
        {"udf", udf, ArchiveType::kIso},
        {"compress", compress, ArchiveType::kCompress},
    };
    for (const Case& c : cases)
        ExpectMatch(c.bytes, c.type, 0, c.name);
}

TEST(ArchiveHeaders, NearMissesAtTheStart) {
    Bytes lzh(64);
    lzh.U8(0, 30).Text(2, "-lh9-").U8(20, 1); // no such method
    Bytes lzh_level(64);
    lzh_level.U8(0, 30).Text(2, "-lh5-").U8(20, 7); // no such header level
    Bytes arj = Arj();
    arj.U8(20, 0x55); // header byte changed: check value no longer matches
    Bytes gzip(16);
    gzip.Text(0, "\x1F\x8B\x08").U8(3, 0x80); // reserved flag bit
    Bytes bz(16);
    bz.Text(0, "BZh0").Text(4, "1AY&SY"); // level 0 does not exist
    Bytes deb(96);
    deb.Text(0, "!<arch>\nother-member    "); // a plain ar archive
    Bytes iso(0x9800);
    iso.Text(0x8001, "CD001").U8(0x8006, 2); // descriptor version 2
    Bytes rpm(96);
    rpm.Text(0, "\xED\xAB\xEE\xDB").U8(4, 9);
    Bytes compress(16);
    compress.Text(0, "\x1F\x9D").U8(2, 0x88); // 8-bit codes do not exist
    Bytes lzma(16);
    lzma.U8(0, 0x5D).U32(1, 0x00012345); // no encoder writes this dictionary size
    Bytes lzma_size(16);
    lzma_size.U8(0, 0x5D).U32(1, 1u << 23).U32(9, 0x00100000); // 2^52-byte content
    for (const Bytes* b :
         {&lzh, &lzh_level, &arj, &gzip, &bz, &deb, &iso, &rpm, &compress, &lzma, &lzma_size})
        EXPECT_FALSE(Detect(*b)) << NameOf(Detect(*b)->type);
}

TEST(ArchiveHeaders, SelfExtractorsInPeOverlay) {
    const std::uint32_t overlay = static_cast<std::uint32_t>(PeSpec{}.Build().size());
    ExpectMatch(PeWithOverlay(Rar4()), ArchiveType::kRar, overlay, "rar4");
    ExpectMatch(PeWithOverlay(Rar5()), ArchiveType::kRar, overlay, "rar5");
    ExpectMatch(PeWithOverlay(Ace()), ArchiveType::kAce, overlay, "ace");
    ExpectMatch(PeWithOverlay(Arj()), ArchiveType::kArj, overlay, "arj");

    // Stub data before the archive: found further in.
    Bytes padded(1000);
    padded.Append(Rar4().span());
    ExpectMatch(PeWithOverlay(padded), ArchiveType::kRar, overlay + 1000, "rar after padding");

    // The NSIS first header only counts at 512-byte boundaries.
    Bytes nsis = NsisFirstHeader(0x200);
    nsis.Resize(0x200);
    ExpectMatch(PeWithOverlay(nsis), ArchiveType::kNsis, overlay, "nsis");
    Bytes nsis_unaligned(4);
    nsis_unaligned.Append(nsis.span());
    EXPECT_FALSE(Detect(PeWithOverlay(nsis_unaligned)));
}

TEST(ArchiveHeaders, DamagedOverlaySignaturesAreRefused) {
    struct Case {
        const char* name;
        Bytes overlay;
    };
    Bytes rar_bad = Rar4();
    rar_bad.U8(14, 1); // header changed after its check value was computed
    Bytes rar5_bad = Rar5();
    rar5_bad.U8(12, 0x7F); // header size beyond the bytes
    Bytes rar_cut = Rar4();
    rar_cut.Resize(10);
    Bytes zip_cut;
    zip_cut.Text(0, "PK\x03\x04").U16(4, 20).U16(26, 200); // name runs past the end
    Bytes zip_method;
    zip_method.Text(0, "PK\x03\x04").U16(4, 20).U16(8, 77).U16(26, 1).Resize(64);
    Bytes sevenzip;
    sevenzip.Text(0, "7z\xBC\xAF\x27\x1C").U8(6, 0).U8(7, 4).U32(8, 0x12345678).Resize(64);
    Bytes cab;
    cab.Text(0, "MSCF").U32(8, 0x7FFFFFFF).U32(16, 44).U8(24, 3).U8(25, 1).U16(26, 1).U16(28, 1);
    cab.Resize(64);                           // stated cabinet size far beyond the file
    Bytes nsis = NsisFirstHeader(0x7FFFFFFF); // data length beyond the file
    nsis.Resize(0x200);
    Bytes ace = Ace();
    ace.U8(20, 9);
    Bytes mz_only;
    mz_only.Text(0, "MZ").Resize(64); // e_lfanew 0: no PE header
    const Case cases[] = {
        {"rar bad crc", rar_bad}, {"rar5 size", rar5_bad},    {"rar cut", rar_cut},
        {"zip cut", zip_cut},     {"zip method", zip_method}, {"7z crc", sevenzip},
        {"cab size", cab},        {"nsis size", nsis},        {"ace crc", ace},
        {"mz only", mz_only},
    };
    for (const Case& c : cases) {
        const auto match = Detect(PeWithOverlay(c.overlay));
        EXPECT_FALSE(match) << c.name << " got " << NameOf(match->type);
    }
}

TEST(ArchiveHeaders, OverlaySearchIsBounded) {
    Bytes far(static_cast<std::size_t>(limits::kOverlaySearchBytes) + 16);
    far.Append(Rar4().span());
    EXPECT_FALSE(Detect(PeWithOverlay(far)));
    Bytes near(static_cast<std::size_t>(limits::kOverlaySearchBytes) - 64);
    near.Append(Rar4().span());
    EXPECT_TRUE(Detect(PeWithOverlay(near)));
}

TEST(ArchiveHeaders, EmbeddedExecutables) {
    const Bytes first = PeSpec{}.Build();
    PeSpec second_spec;
    second_spec.pe64 = true;
    const Bytes second = second_spec.Build();
    Bytes joined = first;
    joined.Append(second.span());
    ExpectMatch(joined, ArchiveType::kEmbeddedExe, static_cast<std::uint32_t>(first.size()),
                "pe+pe");

    joined.Append(first.span());
    const auto images = FindEmbeddedExecutables(SpanSource(ByteView(joined.span())));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].offset, first.size());
    EXPECT_EQ(images[0].image_size, second.size());
    EXPECT_EQ(images[0].extent, second.size());
    EXPECT_EQ(images[1].offset, first.size() + second.size());
    EXPECT_EQ(images[1].extent, first.size());

    // A second image whose sections do not fit the file is not an executable.
    Bytes cut = first;
    cut.Append(second.span());
    cut.Resize(cut.size() - 1);
    EXPECT_FALSE(Detect(cut));
    EXPECT_TRUE(FindEmbeddedExecutables(SpanSource(ByteView(cut.span()))).empty());
}

TEST(CpioProbe, CandidatesAndTrailerWindow) {
    const auto probe = [](std::string_view magic, std::size_t trailer_at) {
        Bytes window1(512);
        window1.Text(0, magic);
        Bytes window2(limits::kWindowSize);
        if (trailer_at < limits::kWindowSize) window2.Text(trailer_at, "TRAILER!!!");
        window2.Resize(limits::kWindowSize);
        return IsCpioArchive(ByteView(window1.span()), ByteView(window2.span()));
    };
    EXPECT_TRUE(probe("070701", 65023)); // first searched byte
    EXPECT_TRUE(probe("070702", 65100));
    EXPECT_TRUE(probe("070707", 65525)); // last place the name fits
    EXPECT_TRUE(probe("\xC7\x71", 65300));
    EXPECT_TRUE(probe("\x71\xC7", 65300));
    EXPECT_FALSE(probe("070701", 65022));   // starts before the searched bytes
    EXPECT_FALSE(probe("070701", 65526));   // would need the window's last byte
    EXPECT_FALSE(probe("070703", 65100));   // no such format
    EXPECT_FALSE(probe("070701", 1 << 20)); // no trailer
    EXPECT_FALSE(IsCpioArchive(ByteView(), ByteView()));
}

} // namespace
} // namespace oxa::classify
