// A UDF volume inside a disc image: recognised by its volume recognition sequence, reached
// through its anchor (at sector 256, else a copy at the end), its partitions (physical, and the
// metadata partition of UDF 2.50 and later, whose blocks live in the metadata file) and its file
// set; the tree is listed into folders and files, and a file's entry is resolved only when it is
// handed out.
#pragma once

#include "core/budget.h"
#include "core/input.h"
#include "iso/geometry.h"
#include "iso/listing.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::udf {

// A logical block in one of the logical volume's partitions (by partition reference).
struct Address {
    std::uint32_t block = 0;
    std::uint16_t partition = 0;
    friend bool operator==(const Address&, const Address&) = default;
};

using iso::Folder;
using iso::kNoFolder;

struct File {
    std::uint32_t folder = kNoFolder;
    std::u16string name;
    Address entry; // its file entry
};

struct Listing {
    std::vector<Folder> folders;
    std::vector<File> files;
    std::string problem; // the first part left out, "" when everything was listed

    // "folder\sub\name", cut to `maxChars` units.
    [[nodiscard]] std::u16string FullName(const File& file, std::size_t maxChars) const;
};

// A run of a file's data: recorded, or an extent that reads as zeros.
struct Piece {
    Address start;
    std::uint32_t bytes = 0;
    bool recorded = true;
};

// A file's data as its entry describes it: inside the entry, or in pieces.
struct Content {
    std::uint64_t size = 0;
    bool embedded = false;
    std::vector<std::byte> inline_; // the embedded bytes
    std::vector<Piece> pieces;
};

// The name of a file identifier: OSTA compressed Unicode (8-bit or 16-bit big-endian). An
// identifier of another compression is taken as 8-bit text after its first byte.
[[nodiscard]] std::u16string DecodeName(std::span<const std::byte> identifier);

class Volume {
  public:
    // The volume, or why the image holds none (no recognition sequence, no file set).
    static std::expected<Volume, std::string> Open(const Input& input, Budget& budget);

    // Walks the tree from the root; folder depth and entry chains through the budget.
    [[nodiscard]] Listing List(Budget& budget, std::size_t maxFiles);

    // The data of the file entry at `entry`; why not when its tag or descriptors are wrong.
    [[nodiscard]] std::expected<Content, std::string> ReadEntry(Address entry, Budget& budget);

    // Hands `content`'s bytes to `take` in runs (unrecorded pieces as zeros), up to its size;
    // false when a piece cannot be read (past the end of the image) or `take` answers false.
    bool ReadContent(const Content& content,
                     const std::function<bool(std::span<const std::byte>)>& take);

  private:
    struct Map {
        bool metadata = false;
        std::uint32_t start = 0; // first sector of the physical partition
    };

    Volume(const Input& input, iso::Geometry geometry) : reader_(input, geometry) {}

    bool ReadVolumeDescriptors(std::uint32_t sequence, std::uint32_t length);
    bool ReadBlock(Address address, std::span<std::byte> out);
    bool ReadRun(Address start, std::span<std::byte> out);
    std::optional<std::vector<std::byte>> ReadAll(const Content& content, std::uint32_t limit);

    iso::SectorReader reader_;
    std::vector<Map> maps_;
    Content metadata_; // the metadata file, when a partition is one
    Address fileSet_;
    Address root_;
};

} // namespace oxa::unp::udf
