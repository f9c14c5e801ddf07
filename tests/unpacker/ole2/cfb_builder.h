// Builds compound files for the tests, byte for byte, so that every table can be chosen or
// damaged: version 3 (512-byte sectors) or 4 (4,096), mini and regular streams, nested
// storages, a FAT padded past the header's 109 slots (a DIFAT chain). Its output is checked
// against olefile and gsf in cfb_reader_test.cpp, so hostile variants made by patching it are
// known to start from a well-formed file.
//
// Layout: the mini stream's sectors, each regular stream's sectors (contiguous), directory,
// mini FAT, FAT and DIFAT sectors, in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::oletest {

using Bytes = std::vector<std::byte>;
Bytes ToBytes(std::string_view text);

struct Node {
    std::string name; // ASCII or UTF-8 with \x01-style leading control characters
    bool storage = false;
    Bytes data;
    std::vector<Node> children;

    static Node Stream(std::string name, Bytes data) {
        return {std::move(name), false, std::move(data), {}};
    }
    static Node Storage(std::string name, std::vector<Node> children) {
        return {std::move(name), true, {}, std::move(children)};
    }
};

struct Options {
    unsigned sectorShift = 9; // 9: version 3, 12: version 4
    unsigned miniShift = 6;
    std::uint32_t cutoff = 4096;
    std::uint32_t minFatSectors = 0; // above 109 forces a DIFAT chain
    bool oldSignature = false;
};

struct EntryInfo {
    std::uint32_t index = 0;
    std::uint32_t start = 0;
    bool mini = false;
    std::uint64_t size = 0;
};

struct Built {
    Bytes bytes;
    std::uint32_t sectorSize = 0;
    std::uint32_t miniSectorSize = 0;
    std::map<std::string, EntryInfo> entries; // by path with '/' ("T/S/x.exe"); root is ""
    std::vector<std::uint32_t> fatSectors;
    std::vector<std::uint32_t> difatSectors;
    std::vector<std::uint32_t> miniFatSectors;
    std::uint32_t firstDirectorySector = 0;
    std::vector<std::uint32_t> miniStreamSectors;

    std::uint64_t SectorOffset(std::uint32_t n) const {
        return (std::uint64_t{n} + 1) * sectorSize;
    }
    // Where FAT entry n, mini-FAT entry m and directory entry i lie in `bytes`.
    std::uint64_t FatEntryOffset(std::uint32_t n) const;
    std::uint64_t MiniFatEntryOffset(std::uint32_t m) const;
    std::uint64_t EntryOffset(std::uint32_t i) const;
    // Where byte `at` of mini sector m lies.
    std::uint64_t MiniSectorOffset(std::uint32_t m) const;

    void PatchLe32(std::uint64_t at, std::uint32_t value);
    std::uint32_t Le32(std::uint64_t at) const;
};

Built Build(const Node& root, const Options& options = {});

} // namespace oxa::oletest
