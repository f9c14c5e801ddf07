/*
 * Locates compressed macro source by two independent routes. ReadVbaProject moves one cursor
 * through the project stream, in the byte order a header byte selects; most fields are read only
 * to know how far to skip, so one wrong skip shifts every later field. FindSourceContainer instead
 * looks for bytes shaped like a chunk header.
 */
#include "ole2/vba_project.h"

#include "oxa/bytes/cursor.h"

namespace oxa::unp::ole2 {
namespace {

constexpr std::size_t kMaxNameChars = 31;
constexpr std::uint16_t kMaxModules = 1000;
constexpr std::uint16_t kNone = 0xFFFF;
constexpr std::size_t kFixedFields = 28;
constexpr std::size_t kGap = 100;

// Reads through a cursor in the byte order the version chose.
class OrderedReader {
  public:
    OrderedReader(bytes::Cursor& c, bool bigEndian) : c_(c), big_(bigEndian) {}
    std::uint16_t U16() { return big_ ? c_.U16be() : c_.U16le(); }
    std::uint32_t U32() { return big_ ? c_.U32be() : c_.U32le(); }

  private:
    bytes::Cursor& c_;
    bool big_;
};

std::u16string NameOf(bytes::ByteView bytes) {
    std::u16string name;
    // An odd last byte is dropped. The caller takes the whole name from the cursor, so the
    // character limit does not shift later fields.
    for (std::size_t i = 0; i + 1 < bytes.size() && name.size() < kMaxNameChars; i += 2)
        name.push_back(static_cast<char16_t>(*bytes.U16le(i)));
    return name;
}

// The first p > 0 in `part` (0 when none or only at 0) where a container seems to start.
std::size_t FirstContainer(bytes::ByteView part) {
    for (std::size_t p = 0; p + 2 < part.size(); ++p) {
        if (*part.U8(p) != 0x01) continue;
        const std::uint8_t high = *part.U8(p + 2);
        // Bytes 01 34 B2 match: header 0xB234, compressed, 0x234 + 1 = 565 data bytes. A high
        // nibble of 0xF, which DecompressOvba accepts, does not match.
        if ((high & 0xF0) == 0xB0 || (high == 0x3F && *part.U8(p + 1) == 0xFF)) return p;
    }
    return 0;
}

} // namespace

bool IsVbaProjectStream(std::span<const std::byte> head) {
    return bytes::ByteView(head).Matches(0, "\xCC\x61");
}

bool IsVbaModuleStream(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    // The explicit length keeps the final zero byte in the pattern; a view of the bare literal
    // would stop before it.
    return view.Matches(0, std::string_view("\x01\x16\x01\x00", 4)) ||
           view.Matches(0, std::string_view("\x01\x08\x01\x00", 4));
}

std::vector<VbaModuleOffset> ReadVbaProject(std::span<const std::byte> stream) {
    std::vector<VbaModuleOffset> modules;
    bytes::Cursor c{bytes::ByteView(stream)};
    if (!c.Expect("\xCC\x61")) return modules;
    c.Skip(3);
    const std::uint8_t order = c.U8();
    if (!c.ok() || (order != 0x01 && order != 0x0E)) return modules;
    OrderedReader r(c, order == 0x0E);
    c.Skip(kFixedFields);
    while (c.ok() && r.U16() != kNone) {
    }
    if (!c.ok()) return modules;
    // Say the 0xFFFF just read ended at 60: bytes 57 and 58 are read again. If both are 0xFF, the
    // next field starts at 59; otherwise the one-byte skip returns to 60.
    c.Seek(c.position() - 3);
    if (r.U16() != kNone) c.Skip(1);
    for (int i = 0; i < 2; ++i)
        if (const std::uint16_t w = r.U16(); w != kNone) c.Skip(w);
    c.Skip(kGap);
    const std::uint16_t count = r.U16();
    if (!c.ok() || count == 0 || count > kMaxModules) return modules;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t nameBytes = r.U16();
        if (!c.ok() || nameBytes == 0) break;
        VbaModuleOffset module;
        module.name = NameOf(c.Bytes(nameBytes));
        c.Skip(r.U16());
        if (const std::uint16_t w = r.U16(); w == kNone) {
            c.Skip(2);
            c.Skip(r.U16());
        } else {
            c.Skip(std::uint64_t{w} + 2);
        }
        c.Skip(8);
        c.Skip(std::uint64_t{r.U16()} * 8);
        c.Skip(5);
        module.sourceOffset = r.U32();
        c.Skip(2);
        // Checked before the module is kept, so an entry cut even in its last two bytes is not
        // listed.
        if (!c.ok()) break;
        modules.push_back(std::move(module));
    }
    return modules;
}

std::size_t FindSourceContainer(std::span<const std::byte> stream) {
    const bytes::ByteView view(stream);
    const std::size_t half = view.size() / 2;
    if (const std::size_t p = FirstContainer(view.From(half)); p != 0) return half + p;
    return FirstContainer(view);
}

} // namespace oxa::unp::ole2
