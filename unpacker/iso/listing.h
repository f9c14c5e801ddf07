// The listing of a disc image: every file of every volume (directory trees, Xbox trees and
// boot images) in walk order, each with its extents. Folders are kept as a tree of names so
// that a deep hostile tree costs one short name per record, and full names are joined only
// when an item is handed out.
#pragma once

#include "core/budget.h"
#include "iso/geometry.h"
#include "iso/volumes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxa::unp::iso {

inline constexpr std::uint32_t kNoFolder = 0xFFFFFFFF;

struct Folder {
    std::uint32_t parent = kNoFolder;
    std::u16string name;
};

struct Extent {
    std::uint64_t sector = 0;
    std::uint64_t bytes = 0;
};

struct File {
    std::uint32_t folder = kNoFolder;
    std::u16string name;
    std::vector<Extent> extents; // a file over 4 GiB is recorded in several
    std::uint64_t size = 0;
};

struct Listing {
    std::vector<Folder> folders;
    std::vector<File> files;
    std::string problem; // the first part left out, "" when everything was listed

    // "folder\sub\name", cut to `maxChars` units.
    [[nodiscard]] std::u16string FullName(const File& file, std::size_t maxChars) const;
};

// `name` behind its folders, joined with '\\', cut to `maxChars` units. Parents precede their
// children in `folders`.
[[nodiscard]] std::u16string JoinFolders(std::span<const Folder> folders, std::uint32_t folder,
                                         const std::u16string& name, std::size_t maxChars);

// Walks every volume: with several volumes each gets a "sessionN" folder (an Xbox volume
// none), each ISO 9660 volume's boot images come after its tree in "boot.images". Stops
// walking at `maxFiles` files or when the budget refuses (depth, chain, stop).
[[nodiscard]] Listing ListVolumes(SectorReader& reader, const std::vector<Volume>& volumes,
                                  Budget& budget, std::size_t maxFiles);

// A directory record's identifier as a name: UCS-2 big-endian on Joliet volumes, the ANSI
// code page otherwise, without its ";version" suffix.
[[nodiscard]] std::u16string DecodeIdentifier(std::span<const std::byte> identifier, bool joliet);

} // namespace oxa::unp::iso
