/*
 * Opens a UDF volume in a disc image, lists its tree and delivers file data. Volume::Open builds
 * the state everything else relies on: maps_ turns a partition reference into a start sector,
 * metadata_ holds the extents of the metadata file, and root_ is where List begins. ReadEntry
 * turns an entry's address into a Content, which ReadContent then streams through ReadRun, the one
 * place where a block address becomes a sector or an offset in the metadata file. List uses the
 * same path for directories, but keeps just the entry address of each file, so a caller passes
 * that to ReadEntry later.
 */
#include "udf/udf_volume.h"

#include "core/limits.h"
#include "iso/iso_limits.h"
#include "oxa/bytes/byte_view.h"
#include "oxa/platform/text.h"
#include "udf/udf_format.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

namespace oxa::unp::udf {

namespace {

using bytes::ByteView;
using Block = std::array<std::byte, kSectorBytes>;

// Descriptors read from the main volume descriptor sequence (real ones hold under 16).
constexpr std::uint32_t kMaxSequence = 64;
// Logical volumes name at most this many partition maps.
constexpr std::uint32_t kMaxMaps = 16;
// Allocation extent descriptors followed for one entry: each holds about a hundred extents, so
// this covers files far more fragmented than any writer makes; a loop ends here too.
constexpr std::uint64_t kMaxAllocationExtents = 1024;

// A view too short for a tag gives 0, which equals none of the kTag values, so a caller's
// comparison fails without a separate length check.
std::uint16_t Tag(ByteView block) {
    return block.U16le(0).value_or(0);
}

// The block number sits at +4 and the partition reference at +8. The length in the first four
// bytes is not read here; ReadEntry takes it itself where it matters.
std::optional<Address> LongAd(ByteView view, std::size_t at) {
    const auto block = view.U32le(at + 4);
    const auto partition = view.U16le(at + 8);
    if (!block || !partition) return std::nullopt;
    return Address{*block, *partition};
}

// Sectors 16 onwards: a BEA01 among the first 16, then TEA01 in the first or second sector
// after it.
bool Recognised(iso::SectorReader& reader) {
    Block sector{};
    for (std::uint32_t s = kRecognitionSector; s < kRecognitionSector + 16; ++s) {
        if (!reader.Read(s, sector)) return false;
        // Other descriptors may come before BEA01, as on a disc that also carries ISO 9660, so a
        // mismatch moves on to the next sector instead of failing.
        if (!ByteView(sector).Matches(kVsdIdentifier, kBeginArea)) continue;
        for (std::uint32_t next = s + 1; next <= s + 2; ++next) {
            if (!reader.Read(next, sector)) return false;
            if (ByteView(sector).Matches(kVsdIdentifier, kEndArea)) return true;
        }
        // The first BEA01 decides: without its TEA01 the search ends here and no later sector is
        // tried.
        return false;
    }
    return false;
}

// The first anchor of sector 256, the volume's last sector and 256 before it: writers put one
// at 256 and copies at the end, and a volume of fewer than 257 sectors (mkudffs makes them) has
// only the one in its last sector. Systems mount through a copy when the first is gone, so
// stopping at 256 would leave such a volume's files unread.
std::optional<Block> FindAnchor(iso::SectorReader& reader, std::uint64_t sectors) {
    // For 1,000 sectors the places are 256, 999 and 743. The two size tests keep the unsigned
    // subtractions from wrapping on small images; with 100 sectors the list is just 256 and 99.
    std::vector<std::uint64_t> places{kAnchorSector};
    if (sectors > 0) places.push_back(sectors - 1);
    if (sectors > kAnchorSector + 1) places.push_back(sectors - 1 - kAnchorSector);
    Block anchor{};
    for (const std::uint64_t at : places) {
        // A failed read counts like a wrong tag and the next place is tried, which is what lets an
        // image shorter than 257 sectors reach its last one.
        if (reader.Read(at, anchor) && Tag(ByteView(anchor)) == kTagAnchor) return anchor;
    }
    return std::nullopt;
}

} // namespace

// Files and folders store just the index of their parent, so the path is put together on request
// from the folder list of this same Listing.
std::u16string Listing::FullName(const File& file, std::size_t maxChars) const {
    return iso::JoinFolders(folders, file.folder, file.name, maxChars);
}

// The first byte selects the form and is never part of the name. 254 is decoded like 8 and 255
// like 16.
std::u16string DecodeName(std::span<const std::byte> identifier) {
    const ByteView id(identifier);
    std::u16string name;
    const std::uint8_t compression = id.U8(0).value_or(0);
    if (compression == 16 || compression == 255) {
        for (std::size_t i = 1; i < id.size(); i += 2) {
            const auto high = std::to_integer<char16_t>(identifier[i]);
            // An odd byte at the end becomes the high half of a last unit with a zero low half:
            // 0x41 alone gives 0x4100.
            const char16_t low =
                i + 1 < id.size() ? std::to_integer<char16_t>(identifier[i + 1]) : 0;
            name.push_back(static_cast<char16_t>(high << 8 | low));
        }
    } else if (compression == 8 || compression == 254) {
        // Each byte is a code point from 0 to 255 and becomes one UTF-16 unit unchanged, with no
        // code page involved.
        for (std::size_t i = 1; i < id.size(); ++i)
            name.push_back(std::to_integer<char16_t>(identifier[i]));
    } else {
        name = platform::CodePageToUtf16(id.From(1).text(), platform::CodePage::Ansi);
    }
    return name;
}

// The steps depend on each other: the anchor gives the descriptor sequence, the sequence fills
// maps_ and fileSet_, and only then can ReadBlock resolve the file set's address, which in turn
// gives the root. The first step that fails supplies the error text.
std::expected<Volume, std::string> Volume::Open(const Input& input, Budget& budget) {
    iso::Geometry geometry;
    geometry.stride = kSectorBytes;
    // Rounds down, so a partial sector at the end of the image is not counted and the anchor
    // search near the end starts from the last whole one.
    geometry.sectors = input.size() / kSectorBytes;
    Volume v(input, geometry);
    if (!Recognised(v.reader_)) return std::unexpected("no UDF volume recognition sequence");
    if (!budget.Poll()) return std::unexpected(budget.why());
    const auto anchor = FindAnchor(v.reader_, geometry.sectors);
    if (!anchor) return std::unexpected("no anchor at sector 256 or at the end");
    const ByteView a(*anchor);
    if (!v.ReadVolumeDescriptors(a.U32le(kAnchorMainLocation).value_or(0),
                                 a.U32le(kAnchorMainLength).value_or(0)))
        return std::unexpected("no partition in the volume descriptor sequence");
    Block fileSet{};
    if (!v.ReadBlock(v.fileSet_, fileSet) || Tag(ByteView(fileSet)) != kTagFileSet)
        return std::unexpected("no file set descriptor");
    const auto root = LongAd(ByteView(fileSet), kFsdRoot);
    if (!root) return std::unexpected("file set descriptor without a root");
    v.root_ = *root;
    return v;
}

// Collects partitions and maps first and joins them afterwards, because the descriptors may come
// in either order. Returns false when no partition was found or the metadata file cannot be
// resolved; a missing logical volume descriptor is tolerated.
bool Volume::ReadVolumeDescriptors(std::uint32_t sequence, std::uint32_t length) {
    std::map<std::uint16_t, std::uint32_t> partitionStarts; // by partition number
    std::vector<std::pair<bool, std::uint16_t>> maps;       // metadata?, partition number
    std::uint32_t metadataFile = 0;
    // A length of 32,768 gives 16 sectors. A length of zero still reads one, and a huge one stops
    // at kMaxSequence.
    const std::uint32_t count = std::clamp<std::uint32_t>(length / kSectorBytes, 1, kMaxSequence);
    Block d{};
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!reader_.Read(std::uint64_t{sequence} + i, d)) break;
        const ByteView view(d);
        const std::uint16_t tag = Tag(view);
        if (tag == kTagTerminating) break;
        if (tag == kTagPartition) {
            // emplace keeps the first descriptor seen for a partition number; a later one with the
            // same number changes nothing.
            partitionStarts.emplace(view.U16le(kPdNumber).value_or(0),
                                    view.U32le(kPdStart).value_or(0));
        } else if (tag == kTagLogicalVolume && maps.empty()) {
            if (const auto fsd = LongAd(view, kLvdFileSet)) fileSet_ = *fsd;
            const std::uint32_t n = std::min(view.U32le(kLvdMapCount).value_or(0), kMaxMaps);
            std::size_t at = kLvdMaps;
            for (std::uint32_t m = 0; m < n; ++m) {
                const auto type = view.U8(at);
                const auto size = view.U8(at + 1);
                // A zero size would keep `at` in place and read the same map again, and a map
                // running past the sector cannot be decoded. Either ends the table, keeping the
                // maps before it.
                if (!type || !size || *size == 0 || !view.Fits(at, *size)) break;
                if (*type == kMapPhysical) {
                    maps.emplace_back(false, view.U16le(at + kMapType1Partition).value_or(0));
                } else {
                    // Sparable and virtual partitions are read as the physical one they sit on.
                    const bool metadata = view.Matches(at + kMapIdentifier, kMetadataMapId);
                    if (metadata) metadataFile = view.U32le(at + kMapMetadataFile).value_or(0);
                    // Maps of every type add one element, since an Address names its partition by
                    // position in this table. Skipping one would shift all later references.
                    maps.emplace_back(metadata, view.U16le(at + kMapType2Partition).value_or(0));
                }
                at += *size;
            }
        }
    }
    if (partitionStarts.empty()) return false;
    // With no usable map, reference 0 stands for the partition with the lowest number, so the
    // volume can still be read.
    if (maps.empty()) maps.emplace_back(false, partitionStarts.begin()->first);
    std::optional<std::uint16_t> physical;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const auto found = partitionStarts.find(maps[i].second);
        // A map naming an unknown partition number falls back to the start of the lowest-numbered
        // one, again keeping the positions intact.
        const std::uint32_t start =
            found != partitionStarts.end() ? found->second : partitionStarts.begin()->second;
        maps_.push_back({maps[i].first, start});
        // Remembers the first map that is not metadata, as a partition reference (its index) and
        // not as a partition number.
        if (!maps[i].first && !physical) physical = static_cast<std::uint16_t>(i);
    }
    // The metadata partition's blocks are the metadata file's, whose entry lies in the
    // physical partition.
    for (std::size_t i = 0; i < maps_.size(); ++i) {
        if (!maps_[i].metadata) continue;
        // A local Budget, so the metadata file's extents do not count against the caller's. maps_
        // must be complete by now, because ReadEntry resolves the entry's block through it.
        Budget unlimited;
        const Address entry{metadataFile, physical.value_or(static_cast<std::uint16_t>(i))};
        if (!physical) return false;
        auto content = ReadEntry(entry, unlimited);
        if (!content) return false;
        metadata_ = std::move(*content);
        break;
    }
    return true;
}

// Never reads more than one block, even into a larger buffer; the rest of the buffer is left as it
// was.
bool Volume::ReadBlock(Address address, std::span<std::byte> out) {
    return ReadRun(address, out.first(std::min<std::size_t>(out.size(), kSectorBytes)));
}

// Fills all of `out` or returns false, in which case part of it may already be written. An
// ordinary partition is contiguous, so one read serves the run; a metadata run may be scattered
// over several extents and is put together from them.
bool Volume::ReadRun(Address start, std::span<std::byte> out) {
    if (maps_.empty()) return false;
    if (start.partition >= maps_.size()) return false;
    const Map& map = maps_[start.partition];
    if (!map.metadata) return reader_.Read(std::uint64_t{map.start} + start.block, out);
    // Metadata blocks: the bytes of the metadata file at block x 2,048, piece by piece.
    std::uint64_t offset = std::uint64_t{start.block} * kSectorBytes;
    if (metadata_.embedded) {
        const ByteView bytes(metadata_.inline_);
        if (!bytes.Fits(offset, out.size())) return false;
        std::copy_n(bytes.data() + offset, out.size(), out.begin());
        return true;
    }
    // Each pass finds the extent holding `offset` and copies as much as it has. With extents of
    // 4,096 and 8,192 bytes, offset 6,144 falls in the second, 2,048 bytes in, so reading starts
    // one block after its start and can take up to 6,144 bytes.
    while (!out.empty()) {
        std::uint64_t pieceStart = 0;
        const Piece* piece = nullptr;
        for (const Piece& p : metadata_.pieces) {
            if (offset >= pieceStart && offset - pieceStart < p.bytes) {
                piece = &p;
                break;
            }
            pieceStart += p.bytes;
        }
        // An offset past the last extent finds no piece and fails. An extent that itself points
        // into a metadata partition is refused, so the ReadRun call below goes at most one level
        // deep.
        if (piece == nullptr || !piece->recorded || piece->start.partition >= maps_.size() ||
            maps_[piece->start.partition].metadata)
            return false;
        const std::uint64_t within = offset - pieceStart;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), piece->bytes - within));
        const Address at{static_cast<std::uint32_t>(piece->start.block + within / kSectorBytes),
                         piece->start.partition};
        if (within % kSectorBytes != 0 || !ReadRun(at, out.first(n))) return false;
        out = out.subspan(n);
        offset += n;
    }
    return true;
}

// Reads one block and describes the data without fetching it. Errors cover an unreadable entry, a
// wrong tag, descriptors outside the block and a spent budget; a broken descriptor chain is no
// error here, but leaves the pieces short of content.size, which ReadContent reports.
std::expected<Content, std::string> Volume::ReadEntry(Address entry, Budget& budget) {
    Block block{};
    const auto where = [&] { return "entry at block " + std::to_string(entry.block); };
    if (!ReadBlock(entry, block)) return std::unexpected(where() + " cannot be read");
    ByteView view(block);
    const std::uint16_t tag = Tag(view);
    if (tag != kTagFileEntry && tag != kTagExtendedFileEntry)
        return std::unexpected(where() + ": tag " + std::to_string(tag));
    const bool extended = tag == kTagExtendedFileEntry;
    const std::uint32_t eaLength = view.U32le(extended ? kEfeEaLength : kFeEaLength).value_or(0);
    const std::uint32_t adLength = view.U32le(extended ? kEfeAdLength : kFeAdLength).value_or(0);
    // Added in 64 bits, so a very large extended attribute length cannot wrap round to a small
    // offset and pass the Fits test.
    const std::uint64_t adStart = std::uint64_t{extended ? kEfeAds : kFeAds} + eaLength;
    if (!view.Fits(adStart, adLength))
        return std::unexpected(where() + ": descriptors past the entry");
    Content content;
    content.size = view.U64le(kInformationLength).value_or(0);
    const auto form = static_cast<AdForm>(view.U16le(kIcbFlags).value_or(0) & 7);
    if (form == AdForm::Embedded) {
        // Data inside the entry, after its extended attributes.
        const ByteView data = view.Clamp(adStart, adLength);
        content.embedded = true;
        content.inline_.assign(data.span().begin(), data.span().end());
        // The embedded bytes cap the size: an entry claiming 100 bytes with 80 stored becomes 80.
        content.size = std::min<std::uint64_t>(content.size, adLength);
        return content;
    }
    const std::size_t adSize = form == AdForm::Short  ? kShortAd
                               : form == AdForm::Long ? kLongAd
                                                      : kExtendedAd;
    ByteView ads = view.Clamp(adStart, adLength);
    Block next{};
    std::uint64_t covered = 0;
    for (std::uint64_t chain = 1;; ++chain) {
        std::optional<Address> further;
        // Stops once the pieces cover the size, so spare extents after the data are ignored: for
        // 5,000 bytes, extents of 4,096 and 2,048 are enough. An empty file gets no pieces.
        for (std::size_t at = 0; ads.Fits(at, adSize) && covered < content.size; at += adSize) {
            const std::uint32_t raw = ads.U32le(at).value_or(0);
            const std::uint32_t bytes = raw & kExtentLengthMask;
            // A raw value of 0x40000800 splits into type 1 and 2,048 bytes: an extent that is not
            // recorded and reads as zeros.
            const std::uint32_t type = raw >> 30;
            if (bytes == 0) break;
            // A short descriptor holds no partition, so its block lies in the partition of the
            // entry itself. The long and extended forms carry their own reference and replace this
            // one.
            Address start{ads.U32le(at + 4).value_or(0), entry.partition};
            if (form == AdForm::Long) start.partition = ads.U16le(at + 8).value_or(0);
            if (form == AdForm::Extended) {
                start.block = ads.U32le(at + 12).value_or(0);
                start.partition = ads.U16le(at + 16).value_or(0);
            }
            if (type == kExtentNextDescriptors) {
                // Only noted here and followed after the loop. It holds no file data, so it adds
                // neither a piece nor to `covered`.
                further = start;
                break;
            }
            content.pieces.push_back({start, bytes, type == kExtentRecorded});
            covered += bytes;
            // Checked per piece, so an entry with a great many tiny extents is stopped by the
            // budget while the list is still growing.
            if (!budget.FollowChain(content.pieces.size())) return std::unexpected(budget.why());
        }
        if (!further || covered >= content.size) break;
        // The descriptors go on in an allocation extent descriptor.
        if (chain > kMaxAllocationExtents || !budget.FollowChain(chain) ||
            !ReadBlock(*further, next) || Tag(ByteView(next)) != kTagAllocationExtent)
            break;
        const std::uint32_t length = ByteView(next).U32le(kAedLength).value_or(0);
        // `ads` now looks into `next`, which the following round overwrites. That works because
        // `further` is a copy, and `ads` is not used again until it is set anew.
        ads = ByteView(next).Clamp(kAedAds, length);
    }
    return content;
}

// `take` gets a span of a buffer that is reused for the next run, so it must copy whatever it
// wants to keep. Bytes may already have been handed over when the result is false.
bool Volume::ReadContent(const Content& content,
                         const std::function<bool(std::span<const std::byte>)>& take) {
    if (content.embedded) {
        // Embedded data goes out in a single call, which is made even when there are no bytes.
        return take(std::span(content.inline_)
                        .first(static_cast<std::size_t>(
                            std::min<std::uint64_t>(content.size, content.inline_.size()))));
    }
    // A run at a time, no larger than the content: most directories fill one block.
    const std::uint64_t blocks = content.size / kSectorBytes + (content.size % kSectorBytes != 0);
    std::vector<std::byte> run(
        static_cast<std::size_t>(std::min<std::uint64_t>(blocks, iso::kRunSectors) * kSectorBytes));
    std::uint64_t left = content.size;
    for (const Piece& piece : content.pieces) {
        // The last extent normally runs to the end of its block, so it is cut to what is left: of
        // 4,096 and 2,048 bytes for a file of 5,000, the second gives 904.
        std::uint64_t pieceLeft = std::min<std::uint64_t>(piece.bytes, left);
        Address at = piece.start;
        while (pieceLeft > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceLeft, run.size()));
            const auto chunk = std::span(run).first(n);
            if (piece.recorded) {
                if (!ReadRun(at, chunk)) return false;
            } else {
                std::fill(chunk.begin(), chunk.end(), std::byte{0});
            }
            if (!take(chunk)) return false;
            // A run that is not a whole number of blocks can only be the last of its piece, and
            // the next piece sets its own address, so the rounding down here loses nothing.
            at.block += static_cast<std::uint32_t>(n / kSectorBytes);
            pieceLeft -= n;
            left -= n;
        }
        if (left == 0) break;
    }
    // Fewer bytes recorded than the entry's size: the file is cut short.
    return left == 0;
}

// The limit is tested before the reserve, so a size claimed by the image cannot cause a larger
// allocation. A partial read gives nullopt, never a shortened vector.
std::optional<std::vector<std::byte>> Volume::ReadAll(const Content& content, std::uint32_t limit) {
    if (content.size > limit) return std::nullopt;
    std::vector<std::byte> out;
    out.reserve(static_cast<std::size_t>(content.size));
    if (!ReadContent(content, [&](std::span<const std::byte> piece) {
            out.insert(out.end(), piece.begin(), piece.end());
            return true;
        }))
        return std::nullopt;
    return out;
}

// A problem in one directory leaves out that directory or its remainder, while its siblings are
// still walked and everything found so far is kept. Only the first problem is recorded.
Listing Volume::List(Budget& budget, std::size_t maxFiles) {
    Listing listing;
    std::unordered_set<std::uint64_t> seen;
    std::uint64_t read = 0;
    auto problem = [&](std::string why) {
        if (listing.problem.empty()) listing.problem = std::move(why);
    };
    // Asked before each directory and each identifier. A spent budget stops the walk without
    // setting a problem text, so that state has to be taken from the budget itself.
    auto open = [&] {
        if (listing.files.size() >= maxFiles) {
            problem("more files than the listing holds");
            return false;
        }
        return budget.ok();
    };
    // Depth-first, each directory entry once.
    std::function<void(std::uint32_t, Address, std::uint32_t)> walk =
        [&](std::uint32_t folder, Address entry, std::uint32_t depth) {
            if (!open() || (depth > 0 && !budget.EnterDepth(depth)) || !budget.Poll()) return;
            // The key packs the partition above the 32-bit block, so equal blocks in different
            // partitions stay distinct. A directory that links back to one of its ancestors ends
            // here instead of recursing.
            if (!seen.insert(std::uint64_t{entry.partition} << 32 | entry.block).second) return;
            const auto content = ReadEntry(entry, budget);
            if (!content) {
                problem("directory " + content.error());
                return;
            }
            // `read` never exceeds kMaxListingBytes, so the subtraction cannot wrap, whereas
            // adding the claimed size to `read` could.
            if (content->size > iso::kMaxDirectoryBytes ||
                iso::kMaxListingBytes - read < content->size) {
                problem("directory at block " + std::to_string(entry.block) + " is too large");
                return;
            }
            read += content->size;
            const auto data = ReadAll(*content, iso::kMaxDirectoryBytes);
            if (!data) {
                problem("directory at block " + std::to_string(entry.block) + " cannot be read");
                return;
            }
            const ByteView dir(*data);
            // Fits comes first, so a directory that ends exactly as the file limit is reached does
            // not itself report too many files.
            for (std::size_t at = 0; dir.Fits(at, kFidFixed) && open();) {
                if (Tag(dir.From(at)) != kTagFileIdentifier) {
                    problem("directory at block " + std::to_string(entry.block) +
                            ": no file identifier at " + std::to_string(at));
                    break;
                }
                const std::uint8_t characteristics = dir.U8(at + kFidCharacteristics).value_or(0);
                const std::uint8_t nameLength = dir.U8(at + kFidNameLength).value_or(0);
                const std::uint16_t iuLength = dir.U16le(at + kFidIuLength).value_or(0);
                // Identifiers are padded to a multiple of four: with a 5-byte name and no
                // implementation use, 43 bytes become 44. The test below uses the unpadded length,
                // so a last identifier without its padding is still accepted.
                const std::size_t size = (kFidFixed + iuLength + nameLength + 3) & ~std::size_t{3};
                if (!dir.Fits(at, kFidFixed + iuLength + nameLength)) {
                    problem("directory at block " + std::to_string(entry.block) +
                            ": file identifier at " + std::to_string(at) + " does not fit");
                    break;
                }
                const auto icb = LongAd(dir, at + kFidIcb);
                std::u16string name =
                    DecodeName(dir.Clamp(at + kFidFixed + iuLength, nameLength).span());
                // Advanced before the checks below, because their `continue` would otherwise read
                // the same identifier for ever.
                at += size;
                // The parent identifier points back up the tree and carries no name of its own, so
                // it is no entry to list.
                if ((characteristics & (kFidParent | kFidDeleted)) || name.empty() || !icb)
                    continue;
                if (characteristics & kFidDirectory) {
                    // The folder is added before the walk so that its children can refer to its
                    // index. It stays in the listing even if its own directory then proves
                    // unreadable.
                    listing.folders.push_back({folder, std::move(name)});
                    walk(static_cast<std::uint32_t>(listing.folders.size() - 1), *icb, depth + 1);
                } else {
                    // Only the address is stored; the file's entry is not read here, so a damaged
                    // one does not disturb the listing.
                    listing.files.push_back({folder, std::move(name), *icb});
                }
            }
        };
    // The root has no folder of its own: its children get kNoFolder as their parent, and depth 0
    // is not charged to the budget.
    walk(kNoFolder, root_, 0);
    return listing;
}

} // namespace oxa::unp::udf
