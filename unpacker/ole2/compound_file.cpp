/*
 * Turns the sector tables of a compound file into block lists per stream, which can then be read
 * or checked for writing. Open runs the loaders in a fixed order: the header gives the sector
 * sizes, the FAT makes chains followable, the mini FAT and the directory are read through it, and
 * AssignOwners comes last because it needs them all. The lookups afterwards work from the stored
 * chains and owner marks and go back to the input for stream contents. Layout maps a chain to file
 * offsets, Head and ReadAll pass that layout to Read, and WritableLayout adds the ownership and
 * bounds checks an editor needs. A damaged table is cut where reading stops, while a damaged
 * stream keeps its own fault text.
 */
#include "ole2/compound_file.h"

#include "oxa/bytes/cursor.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace oxa::unp::cfb {
namespace {

// Directory entries kept per file: 4 Mi entries is a 512 MiB directory, far beyond any
// document, and keeps entry indices clear of the special values.
constexpr std::uint64_t kMaxEntries = 1u << 22;

// Owners of sectors besides the entry indices.
constexpr std::uint32_t kUnowned = 0xFFFFFFFF;
// Covers the FAT, DIFAT, mini-FAT and directory sectors, and also sectors that overlap the header.
constexpr std::uint32_t kTables = 0xFFFFFFFE;
// Final state of a block claimed more than once: a further claim leaves it shared, so the result
// does not depend on how many claimants follow.
constexpr std::uint32_t kShared = 0xFFFFFFFD;

std::string EntryFault(std::uint32_t index, const std::string& what) {
    return "entry " + std::to_string(index) + ": " + what;
}

// Rounds up without forming a + b - 1, which could wrap for a damaged 64-bit stream size. 5000
// bytes in 512-byte sectors give 9 full blocks and a remainder, so 10.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

// Reads `out` from `offset`, with the part past the end of the input as zeros (the last
// sector of a file is often short). False on a read error or when nothing lies there.
bool ReadPadded(const Input& input, std::uint64_t offset, std::span<std::byte> out) {
    // ReadAt may deliver less than was asked for, so the loop goes on until the span is full or a
    // read of 0 bytes marks the end of the input.
    std::size_t done = 0;
    while (done < out.size()) {
        const auto got = input.ReadAt(offset + done, out.subspan(done));
        if (!got) return false;
        if (*got == 0) break;
        done += *got;
    }
    // Reading nothing counts as failure; otherwise an offset past the end would look like a valid
    // sector full of zeros.
    if (done == 0 && !out.empty()) return false;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), std::byte{0});
    return true;
}

// Appends the first `count` little-endian numbers of a sector. DIFAT loading passes one less than
// the sector holds, because the last number there is a link and not an entry.
void AppendEntries(std::span<const std::byte> sector, std::size_t count,
                   std::vector<std::uint32_t>& table) {
    bytes::Cursor c{bytes::ByteView(sector)};
    for (std::size_t i = 0; i < count; ++i)
        table.push_back(c.U32le());
}

} // namespace

std::expected<CompoundFile, std::string> CompoundFile::Open(const Input& input) {
    // A header or directory failure ends the open. LoadFat and LoadMiniFat return nothing, since a
    // short table just makes the streams that need the lost part fail later, in AssignOwners.
    CompoundFile file;
    file.input_ = input;
    if (auto loaded = file.LoadHeader(); !loaded) return std::unexpected(loaded.error());
    file.LoadFat();
    file.LoadMiniFat();
    if (auto loaded = file.LoadDirectory(); !loaded) return std::unexpected(loaded.error());
    file.AssignOwners();
    return file;
}

std::expected<void, std::string> CompoundFile::LoadHeader() {
    header_.resize(kHeaderSize);
    // The size test comes first, so an input below 512 bytes is refused without a read. header_ is
    // kept afterwards because the later loaders take their fields from it.
    if (input_.size() < kHeaderSize || !input_.ReadExact(0, header_))
        return std::unexpected("shorter than the 512-byte header");
    const bytes::ByteView view(header_);
    if (!view.Matches(0, kSignature.substr(0, kSignatureCompared)) &&
        !view.Matches(0, kOldSignature)) {
        return std::unexpected("no compound-file signature");
    }
    bytes::Cursor c(view, header::kMajorVersion);
    majorVersion_ = c.U16le();
    c.Seek(header::kSectorShift);
    const std::uint16_t shift = c.U16le();
    // No second Seek is needed: the mini-sector shift at 0x20 directly follows the sector shift at
    // 0x1E.
    const std::uint16_t miniShift = c.U16le();
    // Checked before the shifts below use it. A shift of 9 gives 512-byte sectors and 12 gives
    // 4,096.
    if (shift < kMinSectorShift || shift > kMaxSectorShift)
        return std::unexpected("sector shift " + std::to_string(shift) + " outside 7..16");
    // A mini sector larger than a sector would make sectorSize_ / miniSectorSize_ zero, and
    // AssignOwners and Layout divide by that quotient.
    if (miniShift > shift) {
        return std::unexpected("mini-sector shift " + std::to_string(miniShift) +
                               " above the sector shift " + std::to_string(shift));
    }
    sectorSize_ = 1u << shift;
    miniSectorSize_ = 1u << miniShift;
    miniCutoff_ = view.U32le(header::kMiniStreamCutoff).value_or(0);
    // An upper bound for clamping counts and chain lengths, not an exact count. A file of 10,240
    // bytes with 512-byte sectors gives 21, although sectors 0 to 18 are the ones that start
    // inside it. SectorInFile makes the exact test.
    sectorsInFile_ = input_.size() / sectorSize_ + 1;
    return {};
}

std::uint64_t CompoundFile::SectorOffset(std::uint32_t sector) const {
    // Widened before the addition and the product: with 64 KiB sectors a large sector number would
    // overflow 32 bits.
    return (static_cast<std::uint64_t>(sector) + 1) * sectorSize_;
}

bool CompoundFile::SectorInFile(std::uint32_t sector) const {
    // Special numbers such as the end-of-chain mark are rejected first. Just the start of the
    // sector has to lie inside the file, so a short last sector is accepted and ReadPadded
    // supplies its missing tail.
    return sector <= kMaxRegularSector && SectorOffset(sector) < input_.size();
}

// The FAT sector numbers come from the header's 109 slots, then from the DIFAT chain; both the
// counts and the chain are bounded by the sectors the file can hold, so hostile counts cost
// nothing. A number that cannot be read ends the FAT there.
void CompoundFile::LoadFat() {
    const bytes::ByteView view(header_);
    const std::uint64_t fatCount =
        std::min<std::uint64_t>(view.U32le(header::kFatSectors).value_or(0), sectorsInFile_);
    std::vector<std::uint32_t> numbers;
    // With 512-byte sectors the 109 slots cover 109 × 128 = 13,952 sectors, a little under 7 MiB;
    // larger files need the DIFAT chain below.
    for (std::size_t i = 0; i < kHeaderFatSlots && numbers.size() < fatCount; ++i)
        numbers.push_back(view.U32le(header::kFatList + 4 * i).value_or(kFreeSector));

    const std::uint32_t perSector = sectorSize_ / 4;
    std::vector<std::byte> sector(sectorSize_);
    std::uint32_t difat = view.U32le(header::kFirstDifatSector).value_or(kEndOfChain);
    const std::uint64_t difatCount =
        std::min<std::uint64_t>(view.U32le(header::kDifatSectors).value_or(0), sectorsInFile_);
    std::unordered_set<std::uint32_t> seen;
    for (std::uint64_t k = 0; k < difatCount && numbers.size() < fatCount; ++k) {
        // A sector outside the file or one seen before ends the chain. The numbers gathered so far
        // are kept.
        if (!SectorInFile(difat) || !seen.insert(difat).second) break;
        if (!ReadPadded(input_, SectorOffset(difat), sector)) break;
        tableSectors_.push_back(difat);
        // For 512-byte sectors this takes 127 numbers; the link to the next DIFAT sector is read
        // from byte 508 below.
        AppendEntries(sector, perSector - 1, numbers);
        difat = bytes::ByteView(sector).U32le(sectorSize_ - 4).value_or(kEndOfChain);
    }
    // DIFAT sectors are appended whole, so unused slots can follow the real numbers. With a count
    // of 120, the 109 header slots plus 127 make 236 numbers, which are cut back to 120.
    if (numbers.size() > fatCount) numbers.resize(fatCount);

    // A sector's entries for each number up to the first one outside the file, where the
    // loop below ends: bounded by the input's size.
    const auto outside = std::ranges::find_if_not(
        numbers, [this](std::uint32_t number) { return SectorInFile(number); });
    fat_.reserve(static_cast<std::size_t>(outside - numbers.begin()) * perSector);
    for (const std::uint32_t number : numbers) {
        // Stops instead of skipping the bad sector: entry n of fat_ must describe sector n, and
        // leaving out one FAT sector would shift the entries after it.
        if (!SectorInFile(number) || !ReadPadded(input_, SectorOffset(number), sector)) break;
        tableSectors_.push_back(number);
        AppendEntries(sector, perSector, fat_);
    }
}

// The lenient walk, used for the mini FAT, the directory and the mini stream: it returns the part
// of the chain that can be followed and reports no fault. The strict walk for ordinary streams is
// in AssignOwners. fat_ must be loaded before this is called.
std::vector<std::uint32_t> CompoundFile::FollowFat(std::uint32_t start,
                                                   std::uint64_t maxSectors) const {
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(fat_.size());
    std::uint32_t current = start;
    // End-of-chain and the other special numbers fail SectorInFile, so they end the walk without a
    // test of their own.
    while (chain.size() < maxSectors && SectorInFile(current)) {
        if (current < seen.size()) {
            if (seen[current]) break; // loops back
            seen[current] = true;
        }
        chain.push_back(current);
        // The sector exists but the FAT has no entry for it. It is kept as the last one, since its
        // successor is unknown.
        if (current >= fat_.size()) break;
        current = fat_[current];
    }
    return chain;
}

void CompoundFile::LoadMiniFat() {
    const bytes::ByteView view(header_);
    // The count in the header caps the chain, so a chain that runs on past it is cut there.
    const std::uint64_t count =
        std::min<std::uint64_t>(view.U32le(header::kMiniFatSectors).value_or(0), sectorsInFile_);
    const auto chain =
        FollowFat(view.U32le(header::kFirstMiniFatSector).value_or(kEndOfChain), count);
    std::vector<std::byte> sector(sectorSize_);
    miniFat_.reserve(chain.size() * (sectorSize_ / 4));
    for (const std::uint32_t number : chain) {
        // As in LoadFat, a gap would shift the later entries against their mini-sector numbers, so
        // the table ends here.
        if (!ReadPadded(input_, SectorOffset(number), sector)) break;
        tableSectors_.push_back(number);
        AppendEntries(sector, sectorSize_ / 4, miniFat_);
    }
}

std::expected<void, std::string> CompoundFile::LoadDirectory() {
    const bytes::ByteView view(header_);
    const std::uint32_t first = view.U32le(header::kFirstDirectorySector).value_or(kEndOfChain);
    const std::uint32_t perSector = sectorSize_ / kEntrySize;
    std::vector<std::byte> sector(sectorSize_);
    const auto chain = FollowFat(first, sectorsInFile_);
    entries_.reserve(std::min<std::uint64_t>(chain.size() * perSector, kMaxEntries));
    for (const std::uint32_t number : chain) {
        // Sectors are taken whole or not at all, and a failed read ends the loop. Entry i
        // therefore lies in the kept sector i / perSector, which WritableEntryOffset depends on.
        if (entries_.size() + perSector > kMaxEntries) break;
        if (!ReadPadded(input_, SectorOffset(number), sector)) break;
        directorySectors_.push_back(number);
        directoryOffsets_.push_back(SectorOffset(number));
        for (std::uint32_t i = 0; i < perSector; ++i) {
            bytes::Cursor c(bytes::ByteView(sector), std::uint64_t{i} * kEntrySize);
            DirEntry entry;
            std::array<char16_t, kNameChars> units{};
            std::size_t length = 0;
            // The name ends at the first zero unit or after 32 units. The length field at 0x40 is
            // not consulted.
            while (length < kNameChars) {
                const char16_t unit = c.U16le();
                if (unit == 0) break;
                units[length++] = unit;
            }
            entry.name.assign(units.data(), length);
            // Each field group is reached by an absolute seek, because the name loop leaves the
            // cursor at a place that depends on the name's length.
            c.Seek(std::uint64_t{i} * kEntrySize + entry::kType);
            entry.type = static_cast<ObjectType>(c.U8());
            c.Seek(std::uint64_t{i} * kEntrySize + entry::kLeft);
            entry.left = c.U32le();
            entry.right = c.U32le();
            entry.child = c.U32le();
            c.Seek(std::uint64_t{i} * kEntrySize + entry::kStart);
            entry.start = c.U32le();
            const std::uint64_t size = c.U64le();
            // Version 3 writers may leave garbage in the high half.
            entry.size = sectorSize_ == 512 ? (size & 0xFFFFFFFF) : size;
            entries_.push_back(std::move(entry));
        }
    }
    if (entries_.empty()) return std::unexpected("no directory sector can be read");
    const DirEntry& root = entries_.front();
    // The first entry is taken as the root whatever its type byte says. Its chain may come out
    // shorter than its size calls for; mini streams lying in the lost part are faulted by
    // AssignOwners.
    miniStream_ = FollowFat(root.start, std::min(CeilDiv(root.size, sectorSize_), sectorsInFile_));
    return {};
}

// Gives every sector and mini sector its owner and every stream its chain or its fault.
void CompoundFile::AssignOwners() {
    auto& owner = owner_;
    auto& miniOwner = miniOwner_;
    // Owner marks exist just for blocks that have a table entry. Claims beyond that are ignored,
    // and the Writable functions refuse such sectors.
    owner.assign(fat_.size(), kUnowned);
    miniOwner.assign(miniFat_.size(), kUnowned);
    auto claim = [](std::vector<std::uint32_t>& owners, std::uint32_t n, std::uint32_t who) {
        if (n >= owners.size()) return;
        // The first claimant becomes the owner and a second claim from anyone turns the mark into
        // shared. Even a sector that two of the file's own tables list ends up shared.
        owners[n] = owners[n] == kUnowned ? who : kShared;
    };
    // Sectors that overlap the header (sectors below 512 bytes) are never a stream's.
    for (std::uint32_t n = 0; SectorOffset(n) < kHeaderSize; ++n)
        claim(owner, n, kTables);
    for (const std::uint32_t n : tableSectors_)
        claim(owner, n, kTables);
    for (const std::uint32_t n : directorySectors_)
        claim(owner, n, kTables);
    // Owner 0 is the root's entry index and stands for the mini stream. WritableLayout compares
    // against it.
    for (const std::uint32_t n : miniStream_)
        claim(owner, n, 0);

    const std::uint32_t perSector = sectorSize_ / miniSectorSize_;
    chains_.resize(entries_.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        const DirEntry& e = entries_[i];
        // Storages, unused entries and empty streams get an empty chain and no fault, so Layout
        // succeeds for them with no blocks.
        if (e.type != ObjectType::Stream || e.size == 0) {
            chains_[i] = std::vector<std::uint32_t>{};
            continue;
        }
        // The size alone decides which table the start number refers to. With a cutoff of 4,096, a
        // stream of 4,095 bytes starts in a mini sector and one of 4,096 in a regular sector.
        const bool mini = e.size < miniCutoff_;
        const std::uint32_t blockSize = mini ? miniSectorSize_ : sectorSize_;
        const std::uint64_t needed = CeilDiv(e.size, blockSize);
        const auto& table = mini ? miniFat_ : fat_;
        auto& owners = mini ? miniOwner : owner;
        std::vector<std::uint32_t> chain;
        std::string fault;
        std::uint32_t current = e.start;
        // Follows as many blocks as the size needs. Links after the last needed block are not
        // examined.
        while (chain.size() < needed) {
            // Tested before owners and table are indexed. End-of-chain and the other special
            // numbers also land here and are reported as a chain that ended early.
            if (current >= table.size()) {
                fault = current > kMaxRegularSector
                            ? "chain ends after " + std::to_string(chain.size()) + " of " +
                                  std::to_string(needed) + " blocks"
                            : "block " + std::to_string(current) + " outside the allocation table";
                break;
            }
            // A mini sector is present when the mini stream's chain reaches the sector holding it.
            // With 8 mini sectors per sector, mini sector 19 needs a third sector in miniStream_.
            const bool inFile =
                mini ? current / perSector < miniStream_.size() : SectorInFile(current);
            if (!inFile) {
                fault = "block " + std::to_string(current) + " past the end of the " +
                        (mini ? std::string("mini stream") : std::string("file"));
                break;
            }
            // A block already this stream's, or more blocks than the table holds (a loop
            // through blocks another stream claimed first, which are marked shared, not ours).
            if (owners[current] == i || chain.size() >= table.size()) {
                fault = "chain loops at block " + std::to_string(current);
                break;
            }
            if (owners[current] == kTables) {
                fault = "block " + std::to_string(current) + " belongs to the file's own tables";
                break;
            }
            // Stopping here also bounds the walk: a cycle through blocks that other chains
            // already made shared would never meet this chain's own mark.
            if (owners[current] == kShared) {
                fault = "block " + std::to_string(current) + " shared with another stream or table";
                break;
            }
            // A block that another stream owns turns shared here, yet the walk goes on and the
            // chain may be accepted for now; the second pass rejects it. Claims also stay when
            // this chain fails later, so a stream crossing a faulted one is faulted too.
            claim(owners, current, i);
            chain.push_back(current);
            current = table[current];
        }
        if (fault.empty())
            chains_[i] = std::move(chain);
        else
            chains_[i] = std::unexpected(EntryFault(i, fault));
    }
    // A block claimed twice was marked shared after the first claimant's chain was accepted.
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        // If streams 3 and 5 both reach block 20, stream 3 claims it and stream 5 turns it shared.
        // Neither chain then finds its own index on the block, so both get a fault here, whichever
        // came first.
        if (!chains_[i] || chains_[i]->empty()) continue;
        const bool mini = entries_[i].size < miniCutoff_;
        const auto& owners = mini ? miniOwner : owner;
        for (const std::uint32_t n : *chains_[i]) {
            if (owners[n] != i) {
                chains_[i] = std::unexpected(EntryFault(
                    i, "block " + std::to_string(n) + " shared with another stream or table"));
                break;
            }
        }
    }
}

std::expected<StreamLayout, std::string> CompoundFile::Layout(std::uint32_t index) const {
    // Must precede the indexing of chains_, which has one element per directory entry.
    if (index >= entries_.size()) return std::unexpected(EntryFault(index, "no such entry"));
    const auto& chain = chains_[index];
    if (!chain) return std::unexpected(chain.error());
    const DirEntry& e = entries_[index];
    StreamLayout layout;
    layout.mini = e.size < miniCutoff_;
    layout.blockSize = layout.mini ? miniSectorSize_ : sectorSize_;
    const std::uint32_t perSector = sectorSize_ / miniSectorSize_;
    // Counts down so that the last block gets just the remainder: 200 bytes in 64-byte mini
    // sectors give lengths 64, 64, 64 and 8.
    std::uint64_t remaining = e.size;
    layout.blocks.reserve(chain->size());
    for (const std::uint32_t n : *chain) {
        Block block;
        block.number = n;
        block.length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, layout.blockSize));
        // A mini sector is located through the sector that holds it. With 512-byte sectors and
        // 64-byte mini sectors, number 19 lies in miniStream_[2], 3 × 64 = 192 bytes in.
        // AssignOwners has checked that this index exists.
        block.offset = layout.mini ? SectorOffset(miniStream_[n / perSector]) +
                                         std::uint64_t{n % perSector} * miniSectorSize_
                                   : SectorOffset(n);
        remaining -= block.length;
        layout.blocks.push_back(block);
    }
    return layout;
}

std::expected<void, std::string>
CompoundFile::Read(const StreamLayout& layout,
                   const std::function<bool(std::span<const std::byte>)>& take) const {
    // One buffer serves all blocks, so the span handed to `take` is overwritten by the next read;
    // a callback that keeps data must copy it.
    std::vector<std::byte> block(layout.blockSize);
    for (const Block& b : layout.blocks) {
        const auto part = std::span(block).first(b.length);
        if (!ReadPadded(input_, b.offset, part)) {
            return std::unexpected("block " + std::to_string(b.number) + " at offset " +
                                   std::to_string(b.offset) + " cannot be read");
        }
        // Stopping early is a success, not an error; Head relies on that.
        if (!take(part)) break;
    }
    return {};
}

std::expected<std::vector<std::byte>, std::string> CompoundFile::Head(std::uint32_t index,
                                                                      std::size_t count) const {
    auto layout = Layout(index);
    if (!layout) return std::unexpected(layout.error());
    std::vector<std::byte> head;
    auto read = Read(*layout, [&](std::span<const std::byte> part) {
        // Takes no more than is still missing, since `count` can end inside a block. The callback
        // then answers false and later blocks are not read.
        const std::size_t n = std::min(part.size(), count - head.size());
        head.insert(head.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
        return head.size() < count;
    });
    if (!read) return std::unexpected(read.error());
    return head;
}

std::expected<std::vector<std::byte>, std::string>
CompoundFile::ReadAll(std::uint32_t index, std::uint64_t limit) const {
    auto layout = Layout(index);
    if (!layout) return std::unexpected(layout.error());
    // Checked before the reserve, so the limit also bounds the memory asked for. A chain fault is
    // reported ahead of a size above the limit.
    if (entries_[index].size > limit) {
        return std::unexpected(EntryFault(index, "size " + std::to_string(entries_[index].size) +
                                                     " above " + std::to_string(limit)));
    }
    std::vector<std::byte> bytes;
    bytes.reserve(static_cast<std::size_t>(entries_[index].size));
    auto read = Read(*layout, [&](std::span<const std::byte> part) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return true;
    });
    if (!read) return std::unexpected(read.error());
    return bytes;
}

// Layout plus the conditions for changing bytes in place: a stream can be readable and still be
// refused here, for example when its last block is cut short by the end of the file.
std::expected<StreamLayout, std::string> CompoundFile::WritableLayout(std::uint32_t index) const {
    auto layout = Layout(index);
    if (!layout) return layout;
    const std::uint32_t perSector = sectorSize_ / miniSectorSize_;
    for (const Block& b : layout->blocks) {
        const std::string at = "block " + std::to_string(b.number);
        // Layout already faults a block another stream or a table claims; a mini block also
        // needs the sector it lies in to be the mini stream's alone.
        if (layout->mini) {
            const std::uint32_t sector = miniStream_[b.number / perSector];
            if (sector >= owner_.size() || owner_[sector] != 0)
                return std::unexpected(
                    EntryFault(index, at + " lies in sector " + std::to_string(sector) +
                                          ", which the mini stream does not own alone"));
        } else if (b.number >= owner_.size() || owner_[b.number] != index) {
            return std::unexpected(EntryFault(index, at + " is not the stream's alone"));
        }
        // Covers the stream's own bytes. The unused rest of a last block may lie outside the file,
        // so a caller that writes whole blocks has to clip them.
        if (b.offset + b.length > input_.size())
            return std::unexpected(EntryFault(index, at + " reaches past the end of the file"));
    }
    return layout;
}

std::expected<std::uint64_t, std::string>
CompoundFile::WritableEntryOffset(std::uint32_t index) const {
    const std::uint32_t perSector = sectorSize_ / kEntrySize;
    // With 512-byte sectors a sector holds 4 entries, so entry 10 is in directory sector 2 of the
    // chain, 2 × 128 = 256 bytes in.
    const std::size_t k = index / perSector;
    if (k >= directorySectors_.size()) return std::unexpected(EntryFault(index, "no such entry"));
    const std::uint32_t sector = directorySectors_[k];
    // A sector the directory shares with the FAT, the header or a stream was marked shared.
    if (sector >= owner_.size() || owner_[sector] != kTables)
        return std::unexpected(EntryFault(index, "directory sector " + std::to_string(sector) +
                                                     " is not the directory's alone"));
    const std::uint64_t offset =
        directoryOffsets_[k] + std::uint64_t{index % perSector} * kEntrySize;
    if (offset + kEntrySize > input_.size())
        return std::unexpected(EntryFault(index, "lies past the end of the file"));
    return offset;
}

} // namespace oxa::unp::cfb
