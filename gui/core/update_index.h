// The update index "updindex.dat" and what the updater decides from it: its sections, the
// file list with sizes and CRC-32s, which local files differ, where each name may be written,
// the download chunk size, and which installed bases the index no longer lists.
//
// Names in the index come from the update server. They become paths only through
// IndexNamePath, which turns "\" into "/" and refuses every name that could leave the
// program folder (absolute, drive-prefixed, empty or ".." components): a server can then
// write and delete only below the program folder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

inline constexpr std::size_t kIndexReadLimit = 65'536; // the index reader's buffer

struct UpdateIndex {
    std::vector<std::string> ver, inf, cmp, reg, run; // each section's lines in order
};
// Lines end at LF, CR is dropped, lines shorter than 5 characters are ignored; only the
// first kIndexReadLimit bytes are read.
UpdateIndex ParseUpdateIndex(std::string_view text);

enum class FileState : std::int32_t { Same = 0, Different = 1, Missing = 2 };

struct CmpEntry {
    std::int32_t kind = 0; // 0 engine part, 1 bases, 2 window program part
    std::string name;      // as the index writes it ("BASES\eicar.avb")
    std::int32_t size = 0;
    std::uint32_t crc = 0;
    FileState state = FileState::Same;
    bool operator==(const CmpEntry&) const = default;
};
// Blank-separated fields: kind, name, size, CRC (a field that is no number reads as 0; the
// CRC's low 32 bits count).
std::vector<CmpEntry> ParseCmpLines(std::span<const std::string> lines);

// The path below the program folder that `name` stands for, or nothing when the name could
// reach outside it.
std::optional<std::string> IndexNamePath(std::string_view name);

// The index's CRC-32 of a whole file: the standard CRC-32, but 0xFFFFFFFF for an empty file.
std::uint32_t IndexCrc32(std::span<const std::byte> bytes);

struct Comparison {
    std::uint64_t total = 0; // bytes to fetch
    bool engine = false, bases = false, gui = false;
    std::vector<std::string> refused; // names IndexNamePath refused, not fetched
};
// Sets each entry's state against the files below `programFolder` ('/' at its end).
Comparison CompareLocalFiles(const std::string& programFolder, std::vector<CmpEntry>& entries);

// "Update available" text: "installed last updates" when nothing is to fetch, else
// "<kilobytes> Kb (Engine, Bases, GUI)" with the marked parts.
std::string AvailabilityText(const Comparison& comparison, std::int32_t language);

// The remote path of an entry ("OxaMotor/" or "win32free1/" + name); nothing for kinds that
// are never fetched.
std::optional<std::string> RemotePath(const CmpEntry& entry);
// "kvf0001.tmp" for item 1.
std::string DownloadItemName(int item);
// Bytes per ranged request: 65,536, or for files above 1 MiB a sixteenth cut down to a
// multiple of 16 KiB.
std::uint64_t RangeChunkSize(std::uint64_t expectedSize);

// Installed bases ("BASES/*.av?" and "*.av?" in the program folder) that no [Cmp] name lists,
// compared without regard to case; paths in listing order.
std::vector<std::string> ObsoleteBases(const std::string& programFolder,
                                       std::span<const CmpEntry> entries);

} // namespace oxa::gui
