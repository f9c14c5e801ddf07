// PE and DOS header parsing over images built field by field, valid and hostile.
#include "fixture_builder.h"
#include "oxa/classify/pe_image.h"

#include <gtest/gtest.h>

namespace oxa::classify {
namespace {

using test::Bytes;
using test::PeSpec;
using test::SectionSpec;

// Feeds the PE, DOS and new-executable header parsers with built images and checks the facts they
// return or the exact error. Broken input is made in two ways: a spec field is changed before
// layout, or finished bytes are patched or cut, which keeps the rest of the image intact. The
// parsers take the bytes and the file size as separate arguments; these tests pass matching
// values. The view borrows the buffer, so the Bytes object must outlive it.
ByteView ViewOf(const Bytes& b) {
    return ByteView(b.span());
}

TEST(PeImage, MinimalPe32) {
    const Bytes file = PeSpec{}.Build();
    const auto image = ParsePe(ViewOf(file), file.size());
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a parsed image.
    ASSERT_TRUE(image) << Describe(image.error());
    EXPECT_EQ(image->pe_offset, 0x80u);
    EXPECT_EQ(image->machine, 0x14C);
    EXPECT_FALSE(image->is64);
    EXPECT_FALSE(IsWin64(*image));
    EXPECT_EQ(image->image_base, 0x400000u);
    ASSERT_EQ(image->sections.size(), 1u);
    // A section name is 8 bytes and need not end in a NUL, so the test compares a fixed length.
    EXPECT_EQ(std::string(image->sections[0].name.data(), 5), ".text");
    EXPECT_EQ(image->data_directories.size(), 16u);
    EXPECT_EQ(image->entry_point_offset, std::optional<std::uint64_t>(0x210));
    // Raw data at 0x200 plus 0x200 bytes ends exactly at the file's end, which leaves no overlay.
    EXPECT_EQ(image->image_end, 0x400u);
    EXPECT_FALSE(image->HasOverlay());
}

TEST(PeImage, MinimalPe64) {
    PeSpec spec;
    spec.pe64 = true;
    spec.machine = 0x8664;
    const Bytes file = spec.Build();
    const auto image = ParsePe(ViewOf(file), file.size());
    ASSERT_TRUE(image) << Describe(image.error());
    EXPECT_TRUE(IsWin64(*image));
    EXPECT_EQ(image->magic, 0x20B);
    EXPECT_EQ(image->image_base, 0x140000000ull);
    EXPECT_EQ(image->entry_point_offset, std::optional<std::uint64_t>(0x210));
}

TEST(PeImage, OverlayStartsAfterTheLastRawData) {
    PeSpec spec;
    // Its raw data ends at 0x400 + 0x200 = 0x600, so the 100 bytes appended below are the overlay.
    spec.sections.push_back({".data", 0x80, 0x2000, 0x200, 0x400});
    Bytes file = spec.Build();
    file.Resize(file.size() + 100); // appended bytes
    const auto image = ParsePe(ViewOf(file), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->image_end, 0x600u);
    EXPECT_TRUE(image->HasOverlay());
}

TEST(PeImage, RvaToFileOffset) {
    PeSpec spec;
    // Raw pointer not sector-aligned: the loader rounds it down to 0x200.
    spec.sections = {{".text", 0x300, 0x1000, 0x200, 0x210}, {".bss", 0x1000, 0x2000, 0, 0}};
    spec.size_of_headers = 0x200;
    Bytes file = spec.Build();
    // Leaves room past the raw data, so the empty answers come from the section rules and not from
    // the end of the file: 0x1200 would map to 0x400, which exists here.
    file.Resize(0x600);
    const auto image = ParsePe(ViewOf(file), file.size());
    ASSERT_TRUE(image);
    struct Case {
        std::uint64_t rva;
        std::optional<std::uint64_t> offset;
    };
    // The raw pointer 0x210 counts as 0x200, so 0x11FF maps to 0x200 + 0x1FF = 0x3FF. The 64-bit
    // maximum checks that adding to the RVA does not wrap into a valid offset.
    const Case cases[] = {
        {0x0, 0x0},             // headers map at RVA 0
        {0x1FF, 0x1FF},         // last header byte
        {0x1000, 0x200},        // section start, rounded-down raw pointer
        {0x11FF, 0x3FF},        // last raw byte
        {0x1200, std::nullopt}, // inside the virtual size, past the raw data
        {0x2010, std::nullopt}, // uninitialised section
        {0xFFFFFFFFull, std::nullopt},
        {0xFFFFFFFFFFFFFFFFull, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RvaToFileOffset(*image, c.rva), c.offset) << std::hex << c.rva;
}

// Hostile headers: each must give a clean answer, never a crash or a bogus image.
TEST(PeImage, HostileHeaders) {
    struct Case {
        const char* name;
        Bytes file;
        std::optional<PeError> error; // nothing: parses
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Bytes(), PeError::kNoMzSignature});
    // Two bytes cannot hold the field at 0x3C, so the answer is the same as for an offset that
    // points outside.
    cases.push_back({"mz only", Bytes().Text(0, "MZ"), PeError::kHeaderOffsetOutside});
    {
        Bytes b = PeSpec{}.Build();
        // Patched after Build, because a spec with this e_lfanew would make the buffer grow to
        // almost 4 GiB.
        b.U32(0x3C, 0xFFFFFFF0); // e_lfanew past the end
        cases.push_back({"e_lfanew past end", b, PeError::kHeaderOffsetOutside});
    }
    {
        Bytes b = PeSpec{}.Build();
        // The file has 0x400 bytes, so the offset is 0x3FE and only 2 of the 4 signature bytes
        // fit.
        b.U32(0x3C, static_cast<std::uint32_t>(b.size() - 2)); // signature cut
        cases.push_back({"signature truncated", b, PeError::kHeaderOffsetOutside});
    }
    {
        Bytes b = PeSpec{}.Build();
        b.Text(0x80, "PX");
        cases.push_back({"no PE signature", b, PeError::kNoPeSignature});
    }
    {
        Bytes b = PeSpec{}.Build();
        // Leaves the signature and 10 of the file header's 20 bytes.
        b.Resize(0x80 + 4 + 10); // file header cut
        cases.push_back({"file header truncated", b, PeError::kFileHeaderTruncated});
    }
    {
        Bytes b = PeSpec{}.Build();
        // The optional header starts 24 bytes after e_lfanew: 4 for the signature and 20 for the
        // file header.
        b.U16(0x80 + 24, 0x107); // ROM image magic
        cases.push_back({"unknown magic", b, PeError::kBadOptionalHeader});
    }
    {
        Bytes b = PeSpec{}.Build();
        // Offset 20 is 4 + 16, the size field in the file header. The PE32 fixed part alone takes
        // 96 bytes, so 40 cannot hold it.
        b.U16(0x80 + 20, 40); // SizeOfOptionalHeader too small for PE32
        cases.push_back({"optional header too small", b, PeError::kBadOptionalHeader});
    }
    {
        PeSpec spec;
        spec.override_count = true;
        spec.number_of_sections_override = 0xFFFF;
        cases.push_back({"section count 0xFFFF", spec.Build(), PeError::kTooManySections});
    }
    {
        PeSpec spec;
        spec.override_count = true;
        spec.number_of_sections_override = 97;
        cases.push_back({"section count 97", spec.Build(), PeError::kTooManySections});
    }
    {
        PeSpec spec;
        spec.override_count = true;
        // Small enough to pass the count check that stops 97. The table starts at 0x178 and needs
        // 60 * 40 = 2400 bytes, so it would end at 0xAD8, far past the cut at 0x200.
        spec.number_of_sections_override = 60; // table runs past the bytes
        Bytes b = spec.Build();
        b.Resize(0x200);
        cases.push_back({"section table truncated", b, PeError::kSectionTableTruncated});
    }
    {
        Bytes b = PeSpec{}.Build();
        // The table is located by this size: 0x98 + 0xFFFF = 0x10097, beyond the 0x400 bytes of
        // the file.
        b.U16(0x80 + 20, 0xFFFF); // section table beyond the head
        cases.push_back({"optional header size 0xFFFF", b, PeError::kSectionTableTruncated});
    }
    {
        PeSpec spec;
        spec.sections[0].size_of_raw_data = 0xFFFFFFFF; // huge raw size: lenient parse ok
        // Build skips raw data this far out, so the file stays 0x200 bytes long. The section's raw
        // end is 0x1FFFFFEFF, which does not fit in 32 bits; the image parses, but must report
        // neither an entry offset nor an overlay.
        spec.sections[0].pointer_to_raw_data = 0xFFFFFF00;
        spec.entry_point = 0xFFFFFFFF; // RVA overflow
        cases.push_back({"huge raw data", spec.Build(), std::nullopt});
    }
    for (const Case& c : cases) {
        const auto image = ParsePe(ViewOf(c.file), c.file.size());
        if (c.error) {
            ASSERT_FALSE(image) << c.name;
            // Comparing the exact error shows that the case was stopped by the check it was built
            // for and not by an earlier one.
            EXPECT_EQ(image.error(), *c.error) << c.name << ": " << Describe(image.error());
        } else {
            ASSERT_TRUE(image) << c.name << ": " << Describe(image.error());
            EXPECT_FALSE(image->entry_point_offset) << c.name;
            EXPECT_FALSE(image->HasOverlay()) << c.name;
        }
    }
}

TEST(PeImage, StrictRejectsSectionsOutsideTheFile) {
    PeSpec spec;
    const Bytes whole = spec.Build();
    EXPECT_TRUE(ParsePe(ViewOf(whole), whole.size(), PeStrictness::kStrict));
    Bytes cut = whole;
    // The headers and the table are still whole, so the lenient parse accepts the file and only
    // the strict one objects.
    cut.Resize(0x300); // section raw data ends at 0x400
    EXPECT_TRUE(ParsePe(ViewOf(cut), cut.size()));
    const auto strict = ParsePe(ViewOf(cut), cut.size(), PeStrictness::kStrict);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), PeError::kSectionOutsideFile);

    // An image without sections also parses leniently and is refused in strict mode.
    PeSpec no_sections;
    no_sections.sections.clear();
    const Bytes headers_only = no_sections.Build();
    EXPECT_TRUE(ParsePe(ViewOf(headers_only), headers_only.size()));
    EXPECT_FALSE(ParsePe(ViewOf(headers_only), headers_only.size(), PeStrictness::kStrict));
}

TEST(PeImage, NewExeKinds) {
    struct Case {
        std::string_view signature;
        NewExeKind kind;
        bool ne, le;
    };
    // LE and LX are separate kinds, but IsLE answers yes to both. PE is a known kind for which
    // neither helper answers yes.
    const Case cases[] = {
        {"NE", NewExeKind::kNe, true, false},
        {"LE", NewExeKind::kLe, false, true},
        {"LX", NewExeKind::kLx, false, true},
        {std::string_view("PE\0\0", 4), NewExeKind::kPe, false, false},
        {"XX", NewExeKind::kNone, false, false},
    };
    for (const Case& c : cases) {
        Bytes b(0x100);
        b.Text(0, "MZ").U32(0x3C, 0x80).Text(0x80, c.signature);
        EXPECT_EQ(NewExeKindOf(ByteView(b.span())), c.kind) << c.signature;
        EXPECT_EQ(IsNE(ByteView(b.span())), c.ne) << c.signature;
        EXPECT_EQ(IsLE(ByteView(b.span())), c.le) << c.signature;
    }
    Bytes outside(0x40);
    // 0x3F is the last byte of the buffer, so the second letter of a signature would lie one past
    // the end.
    outside.Text(0, "MZ").U32(0x3C, 0x3F); // "NE" would straddle the end
    EXPECT_EQ(NewExeKindOf(ByteView(outside.span())), NewExeKind::kNone);
    Bytes not_mz(0x100);
    // Without MZ at the start, the pointer at 0x3C must not be followed, even though it leads to a
    // valid signature.
    not_mz.U32(0x3C, 0x80).Text(0x80, "NE");
    EXPECT_FALSE(IsNE(ByteView(not_mz.span())));
}

TEST(PeImage, DosEntryPoint) {
    Bytes b(0x400);
    // Header of 2 paragraphs; CS:IP = 0010:0004 -> 0x20 + 0x104; 3 pages, 0x90 on the last.
    b.Text(0, "MZ").U16(0x02, 0x90).U16(0x04, 3).U16(0x08, 2).U16(0x14, 4).U16(0x16, 0x10);
    const auto dos = ParseDos(ByteView(b.span()), b.size());
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos->header_size, 0x20u);
    // The last page is only partly used, so 3 pages mean 2 full ones and 0x90 bytes: 1024 + 144 =
    // 1168.
    EXPECT_EQ(dos->image_end, 2 * 512u + 0x90);
    EXPECT_EQ(dos->entry_offset, std::optional<std::uint64_t>(0x124));
    // The entry becomes 0x20 + 0xFFFF0 + 4 = 0x100014, beyond the 0x400 bytes. The parse must
    // still succeed, since the next line dereferences its result; only the entry offset is
    // missing.
    b.U16(0x16, 0xFFFF); // CS wraps in real mode: far past this file
    EXPECT_FALSE(ParseDos(ByteView(b.span()), b.size())->entry_offset);
    // A DOS header takes 64 bytes, so 63 is the longest input that must fail for its length.
    EXPECT_FALSE(ParseDos(ByteView(b.span()).Clamp(0, 63), 63));
}

} // namespace
} // namespace oxa::classify
