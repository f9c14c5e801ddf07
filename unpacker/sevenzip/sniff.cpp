// Recognition of the formats the 7-Zip family opens by their leading bytes.
#include "core/probes.h"
#include "oxa/bytes/byte_view.h"
#include "sevenzip/container.h"

#include <array>
#include <string_view>

namespace oxa::unp {
namespace {

using namespace std::string_view_literals;

struct Magic {
    std::size_t offset;
    std::string_view bytes;
};

constexpr std::array kMagics = {
    Magic{0, "7z\xBC\xAF\x27\x1C"sv},
    Magic{0, "\x1F\x8B"sv},         // gzip
    Magic{0, "\xED\xAB\xEE\xDB"sv}, // rpm lead
    Magic{0, "!<arch>\n"sv},        // ar, deb
    Magic{0, "070701"sv},           // cpio, new ASCII
    Magic{0, "070702"sv},           // cpio, new ASCII with checksums
    Magic{0, "070707"sv},           // cpio, old ASCII
    Magic{0, "\xC7\x71"sv},         // cpio, old binary, little-endian
    Magic{0, "\x71\xC7"sv},         // cpio, old binary, big-endian
};

// "BZh" and a block size digit.
bool IsBzip2(const bytes::ByteView& view) {
    const auto level = view.U8(3);
    return view.Matches(0, "BZh") && level && *level >= '1' && *level <= '9';
}

// An LHA header: "-lh?-" or "-lz?-" two bytes in, after the header's size and checksum.
bool IsLha(const bytes::ByteView& view) {
    const auto method = view.Sub(2, 5);
    if (!method) return false;
    const std::string_view text = method->text();
    return text[0] == '-' && text[1] == 'l' && (text[2] == 'h' || text[2] == 'z') && text[4] == '-';
}

} // namespace

bool SniffSevenZip(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    for (const Magic& magic : kMagics)
        if (view.Matches(magic.offset, magic.bytes)) return true;
    return IsBzip2(view) || IsLha(view) || LooksLikeTar(head);
}

} // namespace oxa::unp
