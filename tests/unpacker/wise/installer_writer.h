// A test-only writer of Wise installers, field by field: an "MZ" stub of one of the builder's
// stub lengths, an installer header that the stub probe accepts, zero padding, then the packed
// files as raw deflate streams from zlib, each followed by its CRC-32 (normal mode) or each
// behind a ZIP local header (local-header mode). One of the files may be the installation
// script, written with a record per named file (start and end offsets less the data start,
// the destination name 40 bytes after the start offset).
#pragma once

#include "deflate_streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxa::wisetest {

struct PackedFile {
    Bytes data;
    std::string destination; // the script's name for it ("%MAINDIR%\..."); "" for none
    bool script = false;     // the installation script itself (its data is written here)
};

struct InstallerSpec {
    bool localHeaders = false;
    std::uint32_t stubLength = 0x3000;
    // Non-zero: a record of this many plus 4 bytes precedes the header, its first byte this.
    std::uint8_t headerRecord = 0;
    std::uint32_t padding = 200;       // zero bytes after the 128-byte header
    std::uint32_t junkBeforeFirst = 0; // 0xEE bytes between the padding and the first file
    int level = 9;
    // Junk (0xEE) bytes between the stream and the CRC of one file.
    std::size_t lateCrcFile = SIZE_MAX;
    std::uint32_t lateCrcBy = 0;
    Bytes trailer; // bytes after the last file
};

struct Installer {
    Bytes image;
    std::uint32_t headerOffset = 0;    // what the stub probe reports: the open's start offset
    std::vector<std::uint64_t> starts; // where each file's stream (or local header) begins
    std::vector<std::uint64_t> ends;   // where each file's stream ends
};

Installer BuildInstaller(const std::vector<PackedFile>& files, const InstallerSpec& spec = {});

// A script text that the reader recognises, with a record for each named file; `records`
// holds (start - base, end - base, name) and the result has a fixed size for fixed names.
struct ScriptRecord {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string name;
};
Bytes MakeScript(const std::vector<ScriptRecord>& records);

// A typical installer: WhatIs data, the script, a DLL-like file, then named files.
std::vector<PackedFile> TypicalFiles();

} // namespace oxa::wisetest
