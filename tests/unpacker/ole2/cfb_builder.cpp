/*
 * Turns a tree of nodes into the bytes of a compound file, plus a record of where its tables and
 * entries ended up. The tree is first flattened into directory entries, then sectors are handed
 * out by growing the FAT in memory, and only when the total is known is the buffer allocated and
 * filled. Sector numbers therefore have to be final before anything is written. The offset helpers
 * rely on the sector lists recorded on the way, both while the tables are written and later, when
 * a test patches the result.
 */
#include "cfb_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace oxa::oletest {
namespace {

// Besides marking unused sectors, kFree stands for "no entry" in the directory's left, right and
// child links.
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFatMark = 0xFFFFFFFD;
constexpr std::uint32_t kDifatMark = 0xFFFFFFFC;

struct Flat {
    std::u16string name;
    std::uint8_t type = 0; // 1 storage, 2 stream, 5 root
    std::uint32_t left = kFree, right = kFree, child = kFree;
    std::uint32_t start = kEnd;
    std::uint64_t size = 0;
    // Borrowed from the caller's Node tree, which must outlive the flat list; null for the root
    // and for storages.
    const Bytes* data = nullptr;
    std::string path;
};

// Each byte becomes one unit; going through unsigned char keeps bytes from 0x80 up from being
// sign-extended.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s)
        w.push_back(c);
    return w;
}

// The directory's order: shorter names first, then by upper-case units.
bool Before(const std::u16string& a, const std::u16string& b) {
    // Length decides before content: "Z" sorts ahead of "AA". Names that differ only in ASCII case
    // count as equal.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return up(a[i]) < up(b[i]);
    }
    return false;
}

// A balanced binary tree over `ids` (sorted); answers its root.
std::uint32_t Tree(std::vector<Flat>& flat, const std::vector<std::uint32_t>& ids, std::size_t lo,
                   std::size_t hi) {
    if (lo >= hi) return kFree;
    // With three ids the middle one is the root and the others its children; with two, the second
    // is the root and the first its left child.
    const std::size_t mid = (lo + hi) / 2;
    const std::uint32_t id = ids[mid];
    const std::uint32_t l = Tree(flat, ids, lo, mid);
    const std::uint32_t r = Tree(flat, ids, mid + 1, hi);
    flat[id].left = l;
    flat[id].right = r;
    return id;
}

// Appends all children of a node before descending, so child i sits at base + i whatever its place
// in the sorted order. Sorting touches only ids and shapes the sibling tree; the entries in flat
// never change their index.
void Flatten(const Node& node, std::uint32_t self, const std::string& path,
             std::vector<Flat>& flat) {
    const auto base = static_cast<std::uint32_t>(flat.size());
    std::vector<std::uint32_t> ids;
    for (const Node& child : node.children) {
        Flat f;
        f.name = Wide(child.name);
        f.type = child.storage ? 1 : 2;
        f.data = child.storage ? nullptr : &child.data;
        f.size = child.storage ? 0 : child.data.size();
        f.path = path.empty() ? child.name : path + "/" + child.name;
        ids.push_back(static_cast<std::uint32_t>(flat.size()));
        flat.push_back(std::move(f));
    }
    std::sort(ids.begin(), ids.end(),
              [&](std::uint32_t a, std::uint32_t b) { return Before(flat[a].name, flat[b].name); });
    flat[self].child = Tree(flat, ids, 0, ids.size());
    for (std::uint32_t i = 0; i < node.children.size(); ++i) {
        if (!node.children[i].storage) continue;
        // A copy: `flat` grows (and moves) while the child is flattened.
        const std::string childPath = flat[base + i].path;
        Flatten(node.children[i], base + i, childPath, flat);
    }
}

void Store32(Bytes& b, std::uint64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::byte>(v >> (8 * i));
}
void Store16(Bytes& b, std::uint64_t at, std::uint16_t v) {
    b[at] = static_cast<std::byte>(v);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}

// Division rounded up: 4097 bytes in 512-byte sectors give 4608 / 512 = 9. Zero gives 0.
std::uint32_t Ceil(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

} // namespace

Bytes ToBytes(std::string_view text) {
    Bytes b(text.size());
    if (!text.empty()) std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// With 512-byte sectors one FAT sector holds 128 entries, so entry 130 is slot 2 of the second FAT
// sector, 8 bytes in. An n past the table makes at() throw.
std::uint64_t Built::FatEntryOffset(std::uint32_t n) const {
    const std::uint32_t per = sectorSize / 4;
    return SectorOffset(fatSectors.at(n / per)) + 4ull * (n % per);
}
std::uint64_t Built::MiniFatEntryOffset(std::uint32_t m) const {
    const std::uint32_t per = sectorSize / 4;
    return SectorOffset(miniFatSectors.at(m / per)) + 4ull * (m % per);
}
std::uint64_t Built::EntryOffset(std::uint32_t i) const {
    // The directory's sectors are contiguous in this builder.
    return SectorOffset(firstDirectorySector) + 128ull * i;
}
// With 512-byte sectors and 64-byte mini sectors, mini sector 9 lies 64 bytes into the second
// sector of the mini stream.
std::uint64_t Built::MiniSectorOffset(std::uint32_t m) const {
    const std::uint32_t per = sectorSize / miniSectorSize;
    return SectorOffset(miniStreamSectors.at(m / per)) + std::uint64_t{m % per} * miniSectorSize;
}
// The caller keeps all four bytes, at to at + 3, inside the buffer; the write never grows it.
void Built::PatchLe32(std::uint64_t at, std::uint32_t value) {
    Store32(bytes, at, value);
}
std::uint32_t Built::Le32(std::uint64_t at) const {
    std::uint32_t v = 0;
    // Starts at the highest byte because the value is stored little-endian; at() throws past the
    // end.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
}

Built Build(const Node& root, const Options& o) {
    Built out;
    out.sectorSize = 1u << o.sectorShift;
    out.miniSectorSize = 1u << o.miniShift;
    const std::uint32_t ss = out.sectorSize, ms = out.miniSectorSize;

    std::vector<Flat> flat(1);
    flat[0].name = u"Root Entry";
    flat[0].type = 5;
    Flatten(root, 0, "", flat);

    std::vector<std::uint32_t> fat; // grows as sectors are given out
    // Hands out count contiguous sectors and links them. With 5 entries in fat, a count of 3
    // appends 6, 7 and kEnd and returns 5. The order of these calls fixes the file's layout.
    auto chain = [&](std::uint32_t count) -> std::uint32_t {
        if (count == 0) return kEnd;
        const auto first = static_cast<std::uint32_t>(fat.size());
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEnd);
        return first;
    };

    // Mini streams first: their mini sectors and the mini FAT.
    std::vector<std::uint32_t> miniFat;
    Bytes miniStream;
    for (Flat& f : flat) {
        // Empty streams are skipped and keep kEnd as their start, as they own no sector.
        if (f.type != 2 || f.size == 0 || f.size >= o.cutoff) continue;
        const std::uint32_t n = Ceil(f.size, ms);
        f.start = static_cast<std::uint32_t>(miniFat.size());
        for (std::uint32_t i = 0; i < n; ++i)
            miniFat.push_back(i + 1 < n ? f.start + i + 1 : kEnd);
        miniStream.insert(miniStream.end(), f.data->begin(), f.data->end());
        // Pads to a whole mini sector so that the next stream starts where its number says: 100
        // bytes with 64-byte mini sectors take 128.
        miniStream.resize(std::uint64_t{miniFat.size()} * ms);
    }
    // The root entry owns the mini stream: its start and size describe that stream, padding
    // included.
    flat[0].size = miniStream.size();
    const std::uint32_t miniStreamSectors = Ceil(miniStream.size(), ss);
    flat[0].start = chain(miniStreamSectors);
    for (std::uint32_t i = 0; i < miniStreamSectors; ++i)
        out.miniStreamSectors.push_back(flat[0].start + i);

    for (Flat& f : flat)
        if (f.type == 2 && f.size >= o.cutoff) f.start = chain(Ceil(f.size, ss));
    const std::uint32_t dirSectors = Ceil(flat.size() * 128, ss);
    out.firstDirectorySector = chain(dirSectors);
    const std::uint32_t miniFatSectors = Ceil(miniFat.size() * 4, ss);
    const std::uint32_t firstMiniFat = chain(miniFatSectors);
    for (std::uint32_t i = 0; i < miniFatSectors; ++i)
        out.miniFatSectors.push_back(firstMiniFat + i);

    // FAT and DIFAT sectors: enough to cover every sector, themselves included.
    const std::uint32_t per = ss / 4;
    // Each FAT or DIFAT sector needs a FAT entry of its own, so the count is raised until it fits.
    // With 128 entries per sector, 127 sectors in use need one FAT sector (128 in total), but 128
    // need two (130 in total).
    std::uint32_t fatCount = std::max<std::uint32_t>(o.minFatSectors, 1), difatCount = 0;
    for (;;) {
        // The last slot of a DIFAT sector is its link, hence per - 1: with 512-byte sectors, 110
        // to 236 FAT sectors need one DIFAT sector.
        difatCount = fatCount > 109 ? Ceil(fatCount - 109, per - 1) : 0;
        const std::uint64_t total = fat.size() + fatCount + difatCount;
        if (std::uint64_t{fatCount} * per >= total) break;
        ++fatCount;
    }
    for (std::uint32_t i = 0; i < fatCount; ++i) {
        out.fatSectors.push_back(static_cast<std::uint32_t>(fat.size()));
        fat.push_back(kFatMark);
    }
    for (std::uint32_t i = 0; i < difatCount; ++i) {
        out.difatSectors.push_back(static_cast<std::uint32_t>(fat.size()));
        fat.push_back(kDifatMark);
    }
    // Taken before the padding below, so the file ends at the last sector in use while the rest of
    // the FAT reads as free.
    const std::uint32_t totalSectors = static_cast<std::uint32_t>(fat.size());
    fat.resize(std::uint64_t{fatCount} * per, kFree);

    // The extra sector is the header's, which is why sector n starts at (n + 1) * ss. Fields not
    // written below stay zero.
    out.bytes.assign((std::uint64_t{totalSectors} + 1) * ss, std::byte{0});
    Bytes& b = out.bytes;
    // Header.
    const std::string_view sig = o.oldSignature
                                     ? std::string_view("\x0E\x11\xFC\x0D\x0E\x11\xFC\x0D", 8)
                                     : std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::memcpy(b.data(), sig.data(), 8);
    Store16(b, 0x18, 0x3E);
    Store16(b, 0x1A, o.sectorShift == 12 ? 4 : 3);
    Store16(b, 0x1C, 0xFFFE);
    Store16(b, 0x1E, static_cast<std::uint16_t>(o.sectorShift));
    Store16(b, 0x20, static_cast<std::uint16_t>(o.miniShift));
    // The directory sector count is given in version 4 only; version 3 leaves it zero.
    Store32(b, 0x28, o.sectorShift == 12 ? dirSectors : 0);
    Store32(b, 0x2C, fatCount);
    Store32(b, 0x30, out.firstDirectorySector);
    Store32(b, 0x38, o.cutoff);
    Store32(b, 0x3C, miniFatSectors ? firstMiniFat : kEnd);
    Store32(b, 0x40, miniFatSectors);
    Store32(b, 0x44, difatCount ? out.difatSectors[0] : kEnd);
    Store32(b, 0x48, difatCount);
    for (std::uint32_t i = 0; i < 109; ++i)
        Store32(b, 0x4C + 4 * i, i < fatCount ? out.fatSectors[i] : kFree);
    // DIFAT sectors: the FAT sector numbers past the header's 109, each sector linked to the next.
    for (std::uint32_t d = 0; d < difatCount; ++d) {
        const std::uint64_t at = out.SectorOffset(out.difatSectors[d]);
        for (std::uint32_t k = 0; k < per - 1; ++k) {
            // Continues where the header stops: with 512-byte sectors, the second DIFAT sector
            // starts at FAT sector index 109 + 127 = 236.
            const std::uint64_t j = 109 + std::uint64_t{d} * (per - 1) + k;
            Store32(b, at + 4 * k, j < fatCount ? out.fatSectors[j] : kFree);
        }
        Store32(b, at + ss - 4, d + 1 < difatCount ? out.difatSectors[d + 1] : kEnd);
    }
    for (std::uint32_t n = 0; n < fat.size(); ++n)
        Store32(b, out.FatEntryOffset(n), fat[n]);
    for (std::uint32_t m = 0; m < miniFat.size(); ++m)
        Store32(b, out.MiniFatEntryOffset(m), miniFat[m]);
    // Marks the unused tail of the last mini FAT sector as free, since a zero there would read as
    // a link to mini sector 0.
    for (std::uint32_t m = miniFat.size(); m < std::uint64_t{miniFatSectors} * per; ++m)
        Store32(b, out.MiniFatEntryOffset(m), kFree);
    // Data.
    for (std::uint32_t i = 0; i < miniStreamSectors; ++i) {
        const std::uint64_t from = std::uint64_t{i} * ss;
        const std::uint64_t n = std::min<std::uint64_t>(ss, miniStream.size() - from);
        std::memcpy(b.data() + out.SectorOffset(flat[0].start + i), miniStream.data() + from, n);
    }
    // One copy is enough because chain gave each stream contiguous sectors; the tail of the last
    // one stays zero.
    for (const Flat& f : flat)
        if (f.type == 2 && f.size >= o.cutoff)
            std::memcpy(b.data() + out.SectorOffset(f.start), f.data->data(), f.size);
    // Directory.
    for (std::uint32_t i = 0; i < dirSectors * (ss / 128); ++i) {
        const std::uint64_t at = out.EntryOffset(i);
        if (i >= flat.size()) {
            Store32(b, at + 0x44, kFree);
            Store32(b, at + 0x48, kFree);
            Store32(b, at + 0x4C, kFree);
            continue;
        }
        const Flat& f = flat[i];
        // The name field is 64 bytes: 31 units and a terminating zero.
        if (f.name.size() > 31) throw std::invalid_argument("name too long");
        for (std::size_t k = 0; k < f.name.size(); ++k)
            Store16(b, at + 2 * k, f.name[k]);
        // Length in bytes with the terminator: "Root Entry" gives 2 * 11 = 22.
        Store16(b, at + 0x40, static_cast<std::uint16_t>(2 * (f.name.size() + 1)));
        b[at + 0x42] = static_cast<std::byte>(f.type);
        b[at + 0x43] = std::byte{1}; // black
        Store32(b, at + 0x44, f.left);
        Store32(b, at + 0x48, f.right);
        Store32(b, at + 0x4C, f.child);
        Store32(b, at + 0x74, f.type == 1 ? 0 : f.start);
        Store32(b, at + 0x78, static_cast<std::uint32_t>(f.size));
        Store32(b, at + 0x7C, static_cast<std::uint32_t>(f.size >> 32));
        // An empty stream counts as mini when the cutoff is above zero. A storage's start is kEnd
        // here, though its directory entry holds 0.
        EntryInfo info{i, f.start, f.type == 2 && f.size < o.cutoff, f.size};
        out.entries[f.path] = info;
    }
    return out;
}

} // namespace oxa::oletest
