/*
 * Finds the volumes of a disc image by testing its sectors for Xbox and ISO 9660 primary
 * descriptors, and collects the boot images of the ISO ones. ScanVolumes drives the work:
 * FindVolume looks through runs of sectors and hands a candidate to VolumeAt, which fills in the
 * root directory, prefers a Joliet tree and calls ReadBootImages. These steps share one reader and
 * its buffers, which is why the descriptor and the boot catalogue are copied out before further
 * reads.
 */
#include "iso/volumes.h"

#include "iso/iso_format.h"
#include "iso/iso_limits.h"
#include "oxa/bytes/byte_view.h"

#include <algorithm>
#include <optional>

namespace oxa::unp::iso {

namespace {

using bytes::ByteView;

// The getter answers an optional, so a type byte outside the view equals no type and the test
// fails without a separate length check.
bool IsDescriptor(ByteView sector, std::uint8_t type) {
    return sector.U8(kVdType) == type && sector.Matches(kVdStandardId, kStandardId);
}

// The magic must also stand at the trailing offset, so a chance match at the start of a data
// sector is not enough.
bool IsXbox(ByteView sector) {
    return sector.Matches(0, kXboxMagic) && sector.Matches(kXboxTrailingMagic, kXboxMagic);
}

bool IsJoliet(ByteView sector) {
    if (!IsDescriptor(sector, kVdSupplementary)) return false;
    return std::ranges::any_of(kJolietEscapes, [&](std::string_view escape) {
        return sector.Matches(kVdEscapeSequences, escape);
    });
}

// A field outside the view becomes 0; VolumeAt, for one, passes over a Joliet root whose extent or
// length is 0.
std::uint32_t Le32(ByteView view, std::size_t offset) {
    return view.U32le(offset).value_or(0);
}

std::u16string TwoDigits(std::size_t i) {
    return {static_cast<char16_t>(u'0' + (i / 10) % 10), static_cast<char16_t>(u'0' + i % 10)};
}

// Name and size of boot image `index` from its catalogue entry.
std::optional<BootImage> DescribeBootImage(SectorReader& reader, ByteView entry,
                                           std::size_t index) {
    BootImage image;
    image.loadSector = Le32(entry, kEntryLoadSector);
    // The count is in 512-byte units, not disc sectors, and is widened before multiplying: 4 gives
    // 2048 bytes.
    const std::uint64_t counted = std::uint64_t{entry.U16le(kEntrySectorCount).value_or(0)} * 512;
    const std::u16string nn = TwoDigits(index);
    // The mask leaves the media type alone, because the same byte carries the continuation flag
    // that ReadBootImages tests. Floppy types take the full size of their medium, since the count
    // may cover just the part loaded at boot.
    switch (static_cast<BootMedia>(entry.U8(kEntryMedia).value_or(0) & kMediaMask)) {
    case BootMedia::NoEmulation:
        image.name = u"no_emul." + nn;
        image.size = counted;
        break;
    case BootMedia::Floppy120:
        image.name = u"floppy_1.20." + nn + u".ima";
        // 80 tracks * 2 sides * 15 sectors * 512 bytes; the two larger floppies have 18 and 36
        // sectors a track.
        image.size = 1'228'800;
        break;
    case BootMedia::Floppy144:
        image.name = u"floppy_1.44." + nn + u".ima";
        image.size = 1'474'560;
        break;
    case BootMedia::Floppy288:
        image.name = u"floppy_2.88." + nn + u".ima";
        image.size = 2'949'120;
        break;
    case BootMedia::HardDisk: {
        image.name = u"harddisk." + nn;
        // Stays in force when the image's first sector cannot be read or lacks the 55 AA
        // signature.
        image.size = counted;
        // The emulated disk's size: the end of its first partition.
        if (const auto mbr = reader.Sector(image.loadSector)) {
            const ByteView m(*mbr);
            if (m.U8(kMbrSignature) == 0x55 && m.U8(kMbrSignature + 1) == 0xAA) {
                // Start and length count 512-byte sectors and are added in 64 bits, so the sum
                // cannot wrap: start 63 and length 1000 give 1063 * 512 = 544,256 bytes.
                image.size =
                    (std::uint64_t{Le32(m, kMbrFirstStart)} + Le32(m, kMbrFirstLength)) * 512;
            }
        }
        break;
    }
    default:
        image.name = u"unknown." + nn;
        image.size = counted;
        break;
    }
    return image;
}

bool ValidationEntryHolds(ByteView record) {
    if (record.U8(0) != kValidationHeader || record.U8(30) != 0x55 || record.U8(31) != 0xAA)
        return false;
    // The record's little-endian 16-bit words must add up to 0 modulo 65,536. The cast drops the
    // carry, so 0xFFFF + 0x0001 counts as 0.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < kCatalogueRecord; i += 2)
        sum = static_cast<std::uint16_t>(sum + record.U16le(i).value_or(0));
    return sum == 0;
}

// Sectors found while scanning, with what was found there.
struct Found {
    // The full 64-bit position, for the arithmetic in ScanVolumes; Volume::sector holds it
    // narrowed to 32 bits.
    std::uint64_t sector = 0;
    Volume volume;
};

// The volume a primary or Xbox descriptor in `data` describes; nothing for other sectors and
// for a primary descriptor whose root directory cannot be read.
std::optional<Volume> VolumeAt(SectorReader& reader, std::uint64_t sector, ByteView data) {
    Volume v;
    v.sector = static_cast<std::uint32_t>(sector);
    if (IsXbox(data)) {
        // spaceSize stays 0 for this kind, so it gives ScanVolumes no distance to skip.
        v.kind = Volume::Kind::Xbox;
        v.rootExtent = Le32(data, kXboxRootSector);
        v.rootLength = Le32(data, kXboxRootSize);
        return v;
    }
    if (!IsDescriptor(data, kVdPrimary)) return std::nullopt;
    v.spaceSize = Le32(data, kVdVolumeSpaceSize);
    v.rootExtent = Le32(data, kVdRootRecord + kDrExtent);
    v.rootLength = Le32(data, kVdRootRecord + kDrDataLength);
    // Read just to see that the sector can be had; its content is dropped.
    if (!reader.Sector(v.rootExtent)) return std::nullopt;
    // The Joliet partner lies in the same descriptor set, before its terminator.
    for (std::uint64_t s = sector + 1; s < sector + kMaxDescriptorSet; ++s) {
        const auto next = reader.Sector(s);
        if (!next) break;
        const ByteView n(*next);
        if (!n.Matches(kVdStandardId, kStandardId) || n.U8(kVdType) == kVdTerminator) break;
        if (!IsJoliet(n)) continue;
        const std::uint32_t extent = Le32(n, kVdRootRecord + kDrExtent);
        const std::uint32_t length = Le32(n, kVdRootRecord + kDrDataLength);
        // A Joliet descriptor without a usable root leaves the primary tree in place, and the
        // search goes on to the next descriptor.
        if (extent == 0 || length == 0) continue;
        v.joliet = true;
        v.rootExtent = extent;
        v.rootLength = length;
        v.spaceSize = Le32(n, kVdVolumeSpaceSize);
        break;
    }
    // The boot record is looked for in the one sector straight behind the primary descriptor;
    // anything else there yields an empty list.
    v.boot = ReadBootImages(reader, sector + 1);
    return v;
}

// The first volume at or after `from` (only `from` itself when `single`).
std::optional<Found> FindVolume(SectorReader& reader, Budget& budget, std::uint64_t from,
                                bool single) {
    const std::uint64_t sectors = reader.geometry().sectors;
    // When `from` lies at or past the end of the image the loop does not run, so ScanVolumes can
    // probe ahead without a range check.
    const std::uint64_t end = single ? std::min(sectors, from + 1) : sectors;
    for (std::uint64_t s = from; s < end;) {
        // Once per kRunSectors sectors, however many a View shows.
        if ((s - from) % kRunSectors == 0 && !budget.Poll()) return std::nullopt;
        const std::uint64_t count = std::min(reader.ScanRun(), end - s);
        const auto run = reader.View(s, count);
        // An unreadable run ends the search, and ScanVolumes then returns the volumes it already
        // has.
        if (!run) return std::nullopt;
        for (std::uint64_t i = 0; i < count; ++i) {
            const ByteView data = run->Clamp(i * kSectorBytes, kSectorBytes);
            if (!IsXbox(data) && !IsDescriptor(data, kVdPrimary)) continue;
            // VolumeAt's own reads may reuse the run's buffer: copy the descriptor out first.
            const std::vector<std::byte> descriptor(data.span().begin(), data.span().end());
            if (auto v = VolumeAt(reader, s + i, ByteView(descriptor)))
                return Found{s + i, std::move(*v)};
        }
        s += count;
    }
    return std::nullopt;
}

} // namespace

std::vector<BootImage> ReadBootImages(SectorReader& reader, std::uint64_t sector) {
    const auto record = reader.Sector(sector);
    if (!record) return {};
    const ByteView br(*record);
    // The boot system's identifier is followed by a zero byte and nothing else.
    if (!IsDescriptor(br, kVdBootRecord) || br.U8(6) != 1 ||
        !br.Matches(kBrSystemId, kElToritoId) || br.U8(kBrSystemId + kElToritoId.size()) != 0)
        return {};
    const std::uint32_t catalogueSector = Le32(br, kBrCatalogue);
    // The entries gathered in `bootable` are views into this block, so it must not grow once they
    // are taken, and they stay valid while DescribeBootImage reads other sectors.
    std::vector<std::byte> catalogue;
    for (std::uint32_t i = 0; i < kMaxCatalogueSectors; ++i) {
        const auto part = reader.Sector(std::uint64_t{catalogueSector} + i);
        if (!part) break;
        catalogue.insert(catalogue.end(), part->begin(), part->end());
    }
    const ByteView cat(catalogue);
    // The least that is accepted is three records: the validation entry, the default entry and the
    // one where section headers begin.
    if (cat.size() < 3 * kCatalogueRecord || !ValidationEntryHolds(cat.Clamp(0, kCatalogueRecord)))
        return {};
    std::vector<ByteView> bootable;
    const ByteView defaultEntry = cat.Clamp(kCatalogueRecord, kCatalogueRecord);
    // A default entry that is not bootable takes no number; the first bootable section entry then
    // becomes image 00.
    if (defaultEntry.U8(0) == kBootable) bootable.push_back(defaultEntry);
    // Sections follow the default entry until the last section header; every read stays
    // inside the catalogue read.
    std::size_t at = 2 * kCatalogueRecord;
    while (bootable.size() < kMaxBootEntries && cat.Fits(at, kCatalogueRecord)) {
        const std::uint8_t header = cat.U8(at).value_or(0);
        if (header != kSectionHeader && header != kLastSectionHeader) break;
        const std::uint16_t entries = cat.U16le(at + kSectionEntryCount).value_or(0);
        // `at` steps over the header, its entries and their extension records to reach the next
        // header. A header in record 2 that counts 2 entries without extensions has them in
        // records 3 and 4, and the next header is record 5.
        at += kCatalogueRecord;
        for (std::uint16_t i = 0; i < entries && cat.Fits(at, kCatalogueRecord); ++i) {
            const ByteView entry = cat.Clamp(at, kCatalogueRecord);
            at += kCatalogueRecord;
            if (entry.U8(0) == kBootable && bootable.size() < kMaxBootEntries)
                bootable.push_back(entry);
            // Extension records are not part of the section's entry count, so they are skipped
            // here; otherwise the next one would be taken for an entry.
            if ((entry.U8(kEntryMedia).value_or(0) & kContinuationFlag) == 0) continue;
            while (cat.Fits(at, kCatalogueRecord) && cat.U8(at) == kExtensionRecord)
                at += kCatalogueRecord;
        }
        if (header == kLastSectionHeader) break;
    }
    std::vector<BootImage> images;
    for (std::size_t i = 0; i < bootable.size(); ++i) {
        if (auto image = DescribeBootImage(reader, bootable[i], i))
            images.push_back(std::move(*image));
    }
    return images;
}

std::vector<Volume> ScanVolumes(SectorReader& reader, Budget& budget) {
    std::vector<Volume> volumes;
    const std::uint64_t sectors = reader.geometry().sectors;
    std::uint64_t from = 0;
    while (volumes.size() < kMaxVolumes && from < sectors) {
        auto found = FindVolume(reader, budget, from, false);
        if (!found) break;
        std::uint64_t last = found->sector;
        // Worked out before the volume is moved into the list, and in 64 bits, so a large
        // spaceSize cannot wrap it back to an earlier sector.
        const std::uint64_t next = found->sector + found->volume.spaceSize;
        volumes.push_back(std::move(found->volume));
        // An Xbox image keeps its Xbox descriptor 16 sectors after the primary one.
        if (volumes.size() < kMaxVolumes) {
            if (auto probe = FindVolume(reader, budget, last + kDescriptorSector, true)) {
                last = probe->sector;
                volumes.push_back(std::move(probe->volume));
            }
        }
        // The `last + 1` guarantees progress when spaceSize is 0 or small. A primary descriptor at
        // 16 with spaceSize 1000 and an Xbox one at 32 resume at max(1016, 33) = 1016; with
        // spaceSize 10 they resume at max(26, 33) = 33.
        from = std::max(next, last + 1);
    }
    return volumes;
}

} // namespace oxa::unp::iso
