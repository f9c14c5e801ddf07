// Class flags, entry and Wise offsets and window placement of scan objects.
#include "fixture_builder.h"
#include "oxa/classify/classify_limits.h"
#include "oxa/classify/object_class.h"

#include <gtest/gtest.h>

namespace oxa::classify {
namespace {

using test::Bytes;
using test::PeSpec;

// Sends small built inputs through ClassifyObject and checks the format, flags, entry offset and
// Wise offset that come back, then checks PlanWindows on sizes alone. Executables come from PeSpec
// or a few hand-placed header fields, other kinds from a signature or a line of text. This helper
// passes the whole buffer as the view together with its size, so the two agree in these cases. The
// extension is part of the input because some answers depend on it, such as COM files and a script
// known by name.
ObjectClass Classify(const Bytes& b, std::string_view extension = {}) {
    return ClassifyObject({ByteView(b.span()), b.size(), extension});
}

// Stores just the bytes of the view, with no terminating NUL. Text returns a reference to the
// temporary, so the return copies the buffer before the temporary dies.
Bytes TextOf(std::string_view s) {
    return Bytes().Text(0, s);
}

TEST(ObjectClass, Executables) {
    const Bytes pe32 = PeSpec{}.Build();
    const ObjectClass pe = Classify(pe32, "exe");
    EXPECT_EQ(pe.exe, ExeFormat::kPe);
    EXPECT_TRUE(pe.is_pe);
    EXPECT_FALSE(pe.is_pe64);
    // A PE file also begins with an MZ header, so this flag is set along with is_pe and cannot
    // tell the two apart.
    EXPECT_TRUE(pe.is_dos_exe);
    EXPECT_FALSE(pe.is_text);
    EXPECT_EQ(pe.entry_offset, std::optional<std::uint64_t>(0x210));
    EXPECT_FALSE(pe.wise_offset); // no overlay
    ASSERT_TRUE(pe.pe);

    PeSpec spec64;
    // The machine field stays 0x14C here, so is_pe64 has to come from the optional header and not
    // from an x64 machine value.
    spec64.pe64 = true;
    EXPECT_TRUE(Classify(spec64.Build()).is_pe64);

    Bytes with_overlay = PeSpec{}.Build();
    // The section's raw data ends at 0x200 + 0x200 = 0x400, which is where the overlay and the
    // expected Wise offset begin. The new size leaves more than kWiseWindowSize bytes after that
    // point.
    with_overlay.Resize(0x3000 + limits::kWiseWindowSize);
    EXPECT_EQ(Classify(with_overlay).wise_offset, std::optional<std::uint64_t>(0x400));

    Bytes ne(0x100);
    ne.Text(0, "MZ").U32(0x3C, 0x80).Text(0x80, "NE");
    const ObjectClass ne_class = Classify(ne);
    EXPECT_EQ(ne_class.exe, ExeFormat::kNe);
    EXPECT_TRUE(ne_class.is_dos_exe);
    EXPECT_FALSE(ne_class.is_pe);

    // Reuses the NE stub with another signature; LX is reported under the same format as LE.
    Bytes lx = ne;
    lx.Text(0x80, "LX");
    EXPECT_EQ(Classify(lx).exe, ExeFormat::kLe);

    Bytes mz(0x200);
    // A header of 2 paragraphs is 0x20 bytes; CS is 0 and IP is 0x10, so the entry is at 0x30.
    mz.Text(0, "MZ").U16(0x08, 2).U16(0x14, 0x10);
    const ObjectClass dos = Classify(mz);
    EXPECT_EQ(dos.exe, ExeFormat::kMz);
    EXPECT_EQ(dos.entry_offset, std::optional<std::uint64_t>(0x30));
}

TEST(ObjectClass, ComFilesByExtensionAndSize) {
    Bytes com(100);
    com.U8(0, 0xE9); // JMP near
    // The extension is matched without regard to case and with or without its dot. A COM file has
    // no header, so its entry is offset 0.
    EXPECT_EQ(Classify(com, "COM").exe, ExeFormat::kCom);
    EXPECT_EQ(Classify(com, ".com").entry_offset, std::optional<std::uint64_t>(0));
    EXPECT_EQ(Classify(com, "bin").exe, ExeFormat::kNone);
    // One byte over the limit with the same first byte and extension, so size alone makes the
    // difference.
    Bytes big(limits::kMaxComSize + 1);
    big.U8(0, 0xE9);
    EXPECT_EQ(Classify(big, "com").exe, ExeFormat::kNone);
}

TEST(ObjectClass, DocumentsMediaAndText) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view extension;
        bool ole2, doc, media, text, script;
    };
    const Bytes ole2 = Bytes(512).Text(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    const Bytes png = Bytes(64).Text(0, "\x89PNG\r\n\x1A\n");
    const Bytes wav = Bytes(64).Text(0, "RIFF").Text(8, "WAVE");
    // The 40 at offset 14 is the size of the bitmap's info header. The text that also starts with
    // "BM" has "ndbo" there, which is how the two can be told apart.
    const Bytes bmp = Bytes(64).Text(0, "BM").U32(14, 40);
    const Bytes bm_text = TextOf("BMW drivers handbook\n");
    // Box sizes are big-endian, so the little-endian writer gets the value reversed: bytes 00 00
    // 00 18, a box of 24 bytes.
    const Bytes mp4 = Bytes(64).U32(0, 0x18000000).Text(4, "ftypisom");
    Bytes binary(64);
    binary.Text(0, "\x01\x02\x03 hello");
    // The flags are not exclusive: RTF and PDF count as document and text at once. The "binary"
    // row shows that a script extension does not help when the content is not text, and the UTF-16
    // row that NULs in every second byte rule text out.
    const Case cases[] = {
        {"ole2", ole2, "doc", true, true, false, false, false},
        {"rtf", TextOf("{\\rtf1\\ansi hello}"), "rtf", false, true, false, true, false},
        {"pdf", TextOf("%PDF-1.4\n"), "", false, true, false, true, false},
        {"png", png, "", false, false, true, false, false},
        {"wav", wav, "", false, false, true, false, false},
        {"bmp", bmp, "", false, false, true, false, false},
        {"BM text", bm_text, "", false, false, false, true, false},
        {"mp4", mp4, "", false, false, true, false, false},
        {"plain text", TextOf("just some notes\r\n"), "txt", false, false, false, true, false},
        {"vbs by name", TextOf("x = 1\n"), "vbs", false, false, false, true, true},
        {"html by content", TextOf("<HTML><body>hi</body>"), "dat", false, false, false, true,
         true},
        {"shebang", TextOf("#!/bin/sh\necho\n"), "", false, false, false, true, true},
        {"encoded script", TextOf("#@~^AAAAAA==x^#~@"), "", false, false, false, true, true},
        {"batch by content", TextOf("@ECHO OFF\r\ndel x\r\n"), "", false, false, false, true, true},
        {"binary", binary, "vbs", false, false, false, false, false},
        {"utf16 text", Bytes().Text(0, std::string_view("h\0i\0", 4)), "txt", false, false, false,
         false, false},
    };
    for (const Case& c : cases) {
        const ObjectClass k = Classify(c.bytes, c.extension);
        EXPECT_EQ(k.is_ole2, c.ole2) << c.name;
        EXPECT_EQ(k.is_doc, c.doc) << c.name;
        EXPECT_EQ(k.is_media, c.media) << c.name;
        // Compared with the media column on purpose: the two flags must agree in every row.
        EXPECT_EQ(k.no_dos_scan, c.media) << c.name;
        EXPECT_EQ(k.is_text, c.text) << c.name;
        EXPECT_EQ(k.is_script, c.script) << c.name;
        EXPECT_FALSE(k.is_pe) << c.name;
    }
}

TEST(ObjectClass, TextToleratesFewControlBytes) {
    std::string text(1000, 'a');
    text[10] = '\x01'; // one in a thousand: still text
    EXPECT_TRUE(IsText(ByteView(TextOf(text).span())));
    // Adds 20 control bytes to the one already there: 21 in 1000, or 2.1%, is too many, while 0.1%
    // was accepted.
    for (int i = 20; i < 40; ++i)
        text[i] = '\x02';
    EXPECT_FALSE(IsText(ByteView(TextOf(text).span())));
    // An empty view is not text, although it holds no control byte.
    EXPECT_FALSE(IsText(ByteView()));
}

// encoded_script_with_del: the encoder's output holds DEL bytes; the file is still a script.
TEST(ObjectClass, EncodedScriptWithDelBytesIsAScript) {
    // The result is 12 + 1000 + 4 bytes with 25 DELs, about 2.5%. That is a larger share than the
    // 2.1% of control bytes rejected in the test above, so DEL must not simply be counted like
    // those.
    std::string text = "#@~^XQAAAA==";
    for (int i = 0; i < 1000; ++i)
        text += (i % 40 == 0) ? '\x7F' : static_cast<char>('A' + i % 26);
    text += "^#~@";
    const ObjectClass k = Classify(TextOf(text), "vbe");
    EXPECT_TRUE(k.is_text);
    EXPECT_TRUE(k.is_script);
}

TEST(ObjectClass, EmptyObjectHasNoClass) {
    // The extension alone must not give an empty object a format.
    const ObjectClass k = ClassifyObject({ByteView(), 0, "exe"});
    EXPECT_EQ(k.exe, ExeFormat::kNone);
    EXPECT_FALSE(k.is_text || k.is_pe || k.is_dos_exe || k.is_media);
}

TEST(WindowPlan, HeadAndRightAlignedTail) {
    struct Case {
        std::uint64_t size;
        std::uint32_t head, tail, position, window2;
        std::uint64_t tail_offset;
    };
    // The tail is the last min(size, 65536) bytes, placed so that it ends where the second window
    // ends. For 512 bytes it starts at 65536 - 512 = 65024. At 65537 bytes the tail starts at file
    // offset 1 and overlaps the head almost wholly; window2_length is nonzero only from that size
    // on. The last row needs an offset beyond 32 bits.
    const Case cases[] = {
        {0, 0, 0, 65536, 0, 0},
        {1, 1, 1, 65535, 0, 0},
        {512, 512, 512, 65024, 0, 0},
        {65536, 65536, 65536, 0, 0, 0},
        {65537, 65536, 65536, 0, 65536, 1},
        {100000, 65536, 65536, 0, 65536, 100000 - 65536},
        {1ull << 40, 65536, 65536, 0, 65536, (1ull << 40) - 65536},
    };
    for (const Case& c : cases) {
        const WindowPlan plan = PlanWindows(c.size);
        EXPECT_EQ(plan.head_length, c.head) << c.size;
        EXPECT_EQ(plan.tail_length, c.tail) << c.size;
        EXPECT_EQ(plan.tail_position, c.position) << c.size;
        EXPECT_EQ(plan.window2_length, c.window2) << c.size;
        EXPECT_EQ(plan.tail_offset, c.tail_offset) << c.size;
        // Holds for an empty object too: the tail is then 0 bytes long at position 65536.
        EXPECT_EQ(plan.tail_position + plan.tail_length, 65536u) << c.size;
    }
}

} // namespace
} // namespace oxa::classify
