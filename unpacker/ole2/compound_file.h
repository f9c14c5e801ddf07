// A compound file opened for reading: header checked, FAT, mini FAT and directory loaded once,
// and every stream's chain followed once at open, so that each later lookup is O(1) and no
// chain is ever walked twice.
//
// At open every sector is given an owner: the file's own tables (FAT, DIFAT, mini FAT,
// directory), the mini stream (the root entry), or the one stream whose chain reaches it.
// A stream whose chain loops, ends before its size, leaves the table, reaches past the end of
// the file or shares a sector with anything else gets a fault instead of a layout; the
// macro removal relies on this to write only into sectors a stream owns alone.
#pragma once

#include "core/input.h"
#include "ole2/cfb_format.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::cfb {

struct DirEntry {
    std::u16string name;
    ObjectType type = ObjectType::Unused;
    std::uint32_t left = kNoEntry;
    std::uint32_t right = kNoEntry;
    std::uint32_t child = kNoEntry;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// One block of a stream: where it lies in the file, its number (a sector, or a mini sector
// of the mini stream) and how many of its bytes belong to the stream.
struct Block {
    std::uint64_t offset = 0;
    std::uint32_t number = 0;
    std::uint32_t length = 0;
};

struct StreamLayout {
    bool mini = false; // blocks are mini sectors
    std::uint32_t blockSize = 0;
    std::vector<Block> blocks; // in stream order; their lengths add up to the stream's size
};

class CompoundFile {
  public:
    // Nothing but a one-line reason when the input is no compound file (signature, header
    // fields, no directory). Damaged tables shrink to what can be read.
    static std::expected<CompoundFile, std::string> Open(const Input& input);

    [[nodiscard]] std::uint32_t sectorSize() const { return sectorSize_; }
    [[nodiscard]] std::uint32_t miniSectorSize() const { return miniSectorSize_; }
    [[nodiscard]] std::uint32_t miniStreamCutoff() const { return miniCutoff_; }
    [[nodiscard]] std::uint16_t majorVersion() const { return majorVersion_; }
    [[nodiscard]] const std::vector<DirEntry>& entries() const { return entries_; }
    [[nodiscard]] const Input& input() const { return input_; }
    // Where each directory sector lies, in chain order (entry i is in sector i / (sector size
    // / 128)).
    [[nodiscard]] const std::vector<std::uint64_t>& directoryOffsets() const {
        return directoryOffsets_;
    }

    // The blocks of stream entry `index`, or why it cannot be read ("entry 7: chain loops at
    // sector 12").
    [[nodiscard]] std::expected<StreamLayout, std::string> Layout(std::uint32_t index) const;

    // Up to `count` first bytes of the stream (fewer when it is shorter).
    [[nodiscard]] std::expected<std::vector<std::byte>, std::string> Head(std::uint32_t index,
                                                                          std::size_t count) const;
    // The stream block by block; `take` answers false to stop. A block partly past the end of
    // the file has its missing tail as zeros; a read error fails.
    [[nodiscard]] std::expected<void, std::string>
    Read(const StreamLayout& layout,
         const std::function<bool(std::span<const std::byte>)>& take) const;
    // The whole stream in memory, when it is at most `limit` bytes.
    [[nodiscard]] std::expected<std::vector<std::byte>, std::string>
    ReadAll(std::uint32_t index, std::uint64_t limit) const;

    // Whether the blocks of stream `index` may be written: each one the stream's alone (for
    // a mini stream, the sector holding it the mini stream's alone too) and its stream bytes
    // inside the file. The reason otherwise ("entry 4: block 9 shared ...").
    [[nodiscard]] std::expected<StreamLayout, std::string>
    WritableLayout(std::uint32_t index) const;
    // Where directory entry `index` lies, when its sector belongs to the directory alone and
    // the whole entry lies inside the file; the reason otherwise.
    [[nodiscard]] std::expected<std::uint64_t, std::string>
    WritableEntryOffset(std::uint32_t index) const;

  private:
    CompoundFile() = default;
    std::expected<void, std::string> LoadHeader();
    void LoadFat();
    void LoadMiniFat();
    std::expected<void, std::string> LoadDirectory();
    void AssignOwners();
    std::vector<std::uint32_t> FollowFat(std::uint32_t start, std::uint64_t maxSectors) const;
    std::uint64_t SectorOffset(std::uint32_t sector) const;
    bool SectorInFile(std::uint32_t sector) const;

    Input input_;
    std::vector<std::byte> header_;
    std::uint16_t majorVersion_ = 0;
    std::uint32_t sectorSize_ = 0;
    std::uint32_t miniSectorSize_ = 0;
    std::uint32_t miniCutoff_ = 0;
    std::uint64_t sectorsInFile_ = 0; // sectors after the header, the last one possibly short
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<std::uint32_t> tableSectors_; // FAT, DIFAT and mini-FAT sectors
    std::vector<std::uint32_t> directorySectors_;
    std::vector<std::uint64_t> directoryOffsets_;
    std::vector<std::uint32_t> miniStream_; // the root entry's chain
    std::vector<DirEntry> entries_;
    // Per entry: the chain of a readable stream (sectors or mini sectors), else its fault.
    std::vector<std::expected<std::vector<std::uint32_t>, std::string>> chains_;
    // Per sector and per mini sector: its owner (an entry index, the mini stream as 0, or one
    // of the marks for tables, shared and unowned).
    std::vector<std::uint32_t> owner_;
    std::vector<std::uint32_t> miniOwner_;
};

} // namespace oxa::unp::cfb
