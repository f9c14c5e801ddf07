// Directory walk. A record is taken when its length covers its identifier and it lies inside
// the directory's data; the records "." and ".." are recognised by their identifiers (0 and
// 1), not by their position. Each directory extent is walked once per listing, so a record
// pointing at an ancestor (or any directory seen before) ends there; depth and multi-extent
// chains are answered by the budget, and all directories together read at most
// kMaxListingBytes.
#include "iso/listing.h"

#include "iso/iso_format.h"
#include "iso/iso_limits.h"
#include "oxa/bytes/byte_view.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <unordered_set>

namespace oxa::unp::iso {

namespace {

using bytes::ByteView;

// Builds one Listing out of the directory trees of all volumes passed to it. Volume starts a tree,
// Directory or Xbox walks it depth first through ReadDirectory, and the results gather in listing_
// until Take moves it out. The set of seen directories, the byte total and the file limit are
// shared by all volumes, so what the first volume uses up is gone for the next.
class Walker {
  public:
    Walker(SectorReader& reader, Budget& budget, std::size_t maxFiles)
        : reader_(reader), budget_(budget), maxFiles_(maxFiles) {}

    void Volume(const iso::Volume& volume, std::uint32_t folder) {
        if (volume.kind == Volume::Kind::Xbox) {
            Xbox(folder, volume.rootExtent, volume.rootLength, 0);
            return;
        }
        Directory(volume.joliet, folder, volume.rootExtent, volume.rootLength, 0);
        if (volume.boot.empty() || !Open()) return;
        const std::uint32_t boot = AddFolder(folder, u"boot.images");
        for (const BootImage& image : volume.boot) {
            if (!Open()) break;
            listing_.files.push_back(
                {boot, image.name, {{image.loadSector, image.size}}, image.size});
        }
    }

    // The returned index is what children and files store as their parent. It stays valid while
    // the vector grows, which a pointer or reference would not.
    std::uint32_t AddFolder(std::uint32_t parent, std::u16string name) {
        listing_.folders.push_back({parent, std::move(name)});
        return static_cast<std::uint32_t>(listing_.folders.size() - 1);
    }

    Listing Take() { return std::move(listing_); }

  private:
    // Asked before more work is started. A full listing leaves a problem text, while a refusing
    // budget leaves none here and has to be read from the budget itself.
    bool Open() {
        if (listing_.files.size() >= maxFiles_) {
            Problem("more files than the listing holds");
            return false;
        }
        return budget_.ok();
    }
    // The first problem wins; later ones are dropped.
    void Problem(std::string why) {
        if (listing_.problem.empty()) listing_.problem = std::move(why);
    }

    // The directory's data, or nothing (left out, with the reason kept) when it is too large,
    // was seen before, runs past the listing's bytes or cannot be read.
    std::optional<std::vector<std::byte>> ReadDirectory(std::uint64_t key, std::uint64_t extent,
                                                        std::uint32_t length, std::uint32_t depth) {
        if (extent == 0 || length == 0 || !Open()) return std::nullopt;
        // A volume's root has depth 0 and is not charged as a nested folder.
        if (depth > 0 && !budget_.EnterDepth(depth)) return std::nullopt;
        if (!budget_.Poll()) return std::nullopt;
        // The key is recorded before the length checks, so a directory refused below is not tried
        // again when another record points at it.
        if (!seen_.insert(key).second) return std::nullopt; // a loop or a shared directory
        if (length > kMaxDirectoryBytes) {
            Problem("directory at sector " + std::to_string(extent) + ": length " +
                    std::to_string(length) + " exceeds the limit");
            return std::nullopt;
        }
        // The subtraction cannot wrap, because read_ grows only by lengths that passed this test.
        // Written as read_ + length, the check would depend on the sum's width instead.
        if (kMaxListingBytes - read_ < length) {
            Problem("directories exceed the listing's bytes");
            return std::nullopt;
        }
        read_ += length;
        // Allocated after both limits, so a forged length costs at most kMaxDirectoryBytes here.
        // Parent directories keep their buffers during recursion, and the listing's byte total
        // bounds their sum too.
        std::vector<std::byte> data(length);
        if (!reader_.Read(extent, data)) {
            Problem("directory at sector " + std::to_string(extent) + " cannot be read");
            return std::nullopt;
        }
        return data;
    }

    void Directory(bool joliet, std::uint32_t folder, std::uint64_t extent, std::uint32_t length,
                   std::uint32_t depth) {
        const auto data = ReadDirectory(extent, extent, length, depth);
        if (!data) return;
        const ByteView dir(*data);
        std::optional<File> pending; // a file whose further extents follow
        // Ends the file being gathered. It must run before a subdirectory is walked or another
        // file begins, or the listing order would change or the gathered extents would be lost.
        auto flush = [&] {
            if (pending && Open()) listing_.files.push_back(std::move(*pending));
            pending.reset();
        };
        std::size_t at = 0;
        while (at < dir.size() && Open()) {
            const std::uint8_t recordLength = dir.U8(at).value_or(0);
            if (recordLength == 0) { // padding up to the end of the sector
                // Moves to the next sector boundary: a zero length at offset 2,000 leads to 2,048,
                // and one at 2,048 leads to 4,096, so the loop advances even on an all-zero
                // sector.
                at = (at / kSectorBytes + 1) * kSectorBytes;
                continue;
            }
            const auto idLength = dir.U8(at + kDrIdLength);
            // An identifier of 12 bytes needs a record of at least 45. Passing this test also puts
            // the fixed fields read below, all before offset 33, inside the record. After a
            // failure the walk of this directory stops, since the length is the sole way to the
            // next record; files already found are kept.
            if (!idLength || recordLength < kDrIdentifier + *idLength ||
                !dir.Fits(at, recordLength)) {
                Problem("directory at sector " + std::to_string(extent) + ": record at " +
                        std::to_string(at) + " does not fit");
                break;
            }
            const ByteView record = dir.Clamp(at, recordLength);
            at += recordLength;
            const ByteView id = record.Clamp(kDrIdentifier, *idLength);
            // Value 0 or 1 counts only in a one-byte identifier; a longer name may begin with such
            // a byte, as big-endian Joliet names commonly do.
            const bool self = id.size() == 1 && id.U8(0).value_or(2) <= 1;
            if (self || id.empty() || (joliet && id.size() < 2)) continue;
            const std::uint8_t flags = record.U8(kDrFlags).value_or(0);
            const std::uint64_t start = record.U32le(kDrExtent).value_or(0);
            const std::uint32_t bytes = record.U32le(kDrDataLength).value_or(0);
            std::u16string name = DecodeIdentifier(id.span(), joliet);
            if (flags & kFlagDirectory) {
                flush();
                // The folder is added before its data is read, so a directory that is refused or
                // was already seen still appears as an empty folder.
                const std::uint32_t child = AddFolder(folder, std::move(name));
                Directory(joliet, child, start, bytes, depth + 1);
                continue;
            }
            // A pending file exists only while its last record had the multi-extent flag. Records
            // of 4,096 and 100 bytes under one name, the first flagged, become one file with two
            // extents and 4,196 bytes.
            if (pending && pending->name == name) {
                pending->extents.push_back({start, bytes});
                pending->size += bytes;
                if (!budget_.FollowChain(pending->extents.size())) return;
            } else {
                // A pending file of another name was cut off before its last record; it is listed
                // with the extents gathered so far.
                flush();
                pending = File{folder, std::move(name), {{start, bytes}}, bytes};
            }
            if ((flags & kFlagMultiExtent) == 0) flush();
        }
        // Covers a directory that ends, or breaks off at a bad record, while more extents were
        // still expected.
        flush();
    }

    // An Xbox directory: a binary tree of nodes addressed in 4-byte units. Each node is
    // taken once; a node that does not fit ends its branch.
    void Xbox(std::uint32_t folder, std::uint64_t sector, std::uint32_t size, std::uint32_t depth) {
        // The top bit keeps Xbox keys apart from ISO ones in the shared set, so the same sector
        // number can be walked once in either format.
        const auto data = ReadDirectory(sector | (1ull << 63), sector, size, depth);
        if (!data) return;
        const ByteView dir(*data);
        // One flag per 4-byte unit. Offsets on the stack are 0 or below the directory's size, so
        // the index stays in range.
        std::vector<bool> taken(dir.size() / 4 + 1);
        // An explicit stack keeps a long, one-sided tree from using up the call stack; recursion
        // happens just for subdirectories, where the depth budget applies.
        std::vector<std::uint32_t> pending{0};
        while (!pending.empty() && Open()) {
            const std::uint32_t at = pending.back();
            pending.pop_back();
            if (taken[at / 4]) continue;
            taken[at / 4] = true;
            const auto nameLength = dir.U8(at + 13);
            // Unlike a bad ISO record, a bad node does not end the directory: nodes already
            // waiting on the stack are still walked.
            if (!nameLength || !dir.Fits(at, kXboxNodeFixed + *nameLength)) {
                Problem("Xbox directory at sector " + std::to_string(sector) + ": node at " +
                        std::to_string(at) + " does not fit");
                continue;
            }
            const std::uint16_t left = dir.U16le(at).value_or(0);
            const std::uint16_t right = dir.U16le(at + 2).value_or(0);
            const std::uint32_t start = dir.U32le(at + 4).value_or(0);
            const std::uint32_t bytes = dir.U32le(at + 8).value_or(0);
            const std::uint8_t attributes = dir.U8(at + 12).value_or(0);
            std::u16string name = platform::CodePageToUtf16(
                dir.Clamp(at + kXboxNodeFixed, *nameLength).text(), platform::CodePage::Ansi);
            // Right children wait while the left ones are walked first.
            if (right != 0 && std::uint64_t{right} * 4 < dir.size()) pending.push_back(right * 4u);
            // Zero means no child, and an offset of 5 means byte 20. Offsets past the directory's
            // end are dropped without a problem text.
            if (left != 0 && std::uint64_t{left} * 4 < dir.size()) pending.push_back(left * 4u);
            if (attributes & kXboxDirectory) {
                const std::uint32_t child = AddFolder(folder, std::move(name));
                Xbox(child, start, bytes, depth + 1);
            } else {
                listing_.files.push_back({folder, std::move(name), {{start, bytes}}, bytes});
            }
        }
    }

    SectorReader& reader_;
    Budget& budget_;
    std::size_t maxFiles_;
    Listing listing_;
    std::unordered_set<std::uint64_t> seen_;
    std::uint64_t read_ = 0;
};

// Pads the number to the width of the count, so names sort in order: number 3 of 12 gives
// "session03", number 3 of 5 gives "session3". The min keeps the padding from wrapping if the
// number has more digits than the count.
std::u16string SessionName(std::size_t number, std::size_t count) {
    const std::string digits = std::to_string(number);
    const std::size_t width = std::to_string(count).size();
    std::u16string name = u"session";
    name.append(width - std::min(width, digits.size()), u'0');
    for (char c : digits)
        name.push_back(static_cast<char16_t>(c));
    return name;
}

} // namespace

std::u16string DecodeIdentifier(std::span<const std::byte> identifier, bool joliet) {
    std::u16string name;
    if (joliet) {
        const ByteView id(identifier);
        // Joliet characters are big-endian pairs; an odd last byte is ignored, so 5 bytes give two
        // characters.
        for (std::size_t i = 0; i + 1 < id.size(); i += 2)
            name.push_back(static_cast<char16_t>(id.U16be(i).value_or(0)));
    } else {
        name = platform::CodePageToUtf16(ByteView(identifier).text(), platform::CodePage::Ansi);
    }
    // Cuts the version suffix at the last semicolon: "README.TXT;1" becomes "README.TXT", and
    // "A;B;1" becomes "A;B".
    if (const auto semicolon = name.rfind(u';'); semicolon != std::u16string::npos)
        name.resize(semicolon);
    return name;
}

// Collects pointers from the file up to the root, then joins them in reverse. The limit cuts the
// end of the path: "session1\DOCS\A.TXT" with a limit of 10 becomes "session1\D".
std::u16string JoinFolders(std::span<const Folder> folders, std::uint32_t folder,
                           const std::u16string& name, std::size_t maxChars) {
    std::vector<const std::u16string*> parts{&name};
    for (std::uint32_t f = folder; f != kNoFolder && f < folders.size(); f = folders[f].parent) {
        parts.push_back(&folders[f].name);
        // A sound chain has at most one part per folder plus the file's name, so stopping here
        // loses nothing from it.
        if (parts.size() > folders.size()) break; // a parent loop in damaged bookkeeping
    }
    std::u16string joined;
    for (auto it = parts.rbegin(); it != parts.rend() && joined.size() < maxChars; ++it) {
        if (it != parts.rbegin()) joined.push_back(u'\\');
        joined += **it;
    }
    if (joined.size() > maxChars) joined.resize(maxChars);
    return joined;
}

std::u16string Listing::FullName(const File& file, std::size_t maxChars) const {
    return JoinFolders(folders, file.folder, file.name, maxChars);
}

// One Walker serves all volumes, so a directory that a later session shares with an earlier one is
// listed under the earlier one alone.
Listing ListVolumes(SectorReader& reader, const std::vector<Volume>& volumes, Budget& budget,
                    std::size_t maxFiles) {
    Walker walker(reader, budget, maxFiles);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        std::uint32_t folder = kNoFolder;
        // A single volume puts its files at the top level. Numbers follow the position among all
        // volumes, so ISO, Xbox, ISO gives "session1" and "session3", with the Xbox files at the
        // top level.
        if (volumes.size() > 1 && volumes[i].kind == Volume::Kind::Iso)
            folder = walker.AddFolder(kNoFolder, SessionName(i + 1, volumes.size()));
        walker.Volume(volumes[i], folder);
    }
    return walker.Take();
}

} // namespace oxa::unp::iso
