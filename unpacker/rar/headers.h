// The RAR headers the family reads itself, through the byte cursor, beside libarchive: where
// the archive starts and whether it is solid (libarchive decodes a solid archive's unwanted
// entries to pass over them, so the family drains them itself, under the budget), and per
// entry the facts libarchive does not pass on: whether a RAR5 entry is enciphered and whether
// a RAR 2.9-4.x name was stored as Unicode.
#pragma once

#include "core/budget.h"
#include "core/input.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oxa::unp::rar {

enum class Version : std::uint8_t { Rar4, Rar5 };

struct ArchiveStart {
    Version version = Version::Rar5;
    std::uint64_t marker = 0;     // the marker's offset in the input
    std::uint64_t firstBlock = 0; // the block after the main header
    bool solid = false;
};

// The archive where libarchive finds it: a marker at the input's first byte, else, behind an
// executable stub, at the positions libarchive searches; its main header read and checked.
// Nothing when there is none or the main header cannot be read.
std::optional<ArchiveStart> LocateArchive(const Input& input);

// One block's type and where the next one starts (past the header and its data). Nothing
// when the header is damaged or runs past the input.
struct BlockExtent {
    std::uint64_t type = 0;
    std::uint64_t next = 0;
};
std::optional<BlockExtent> BlockAt(const Input& input, Version version, std::uint64_t at);

struct FileFacts {
    std::string name; // as stored (RAR5: UTF-8; RAR 2.9-4.x: the 8-bit name)
    bool unicodeName = false;
    // RAR 2.9-4.x: an 8-bit name from a DOS, OS/2 or Windows host, in the OEM code page
    // (hosts like Unix store the bytes of their own names, UTF-8 today).
    bool oemName = false;
    bool enciphered = false;
    bool directory = false;
    std::uint64_t unpackedSize = 0;
};

// The first file header from `position` on, passing over other blocks (services, comments).
// A position before the archive's first block starts there. Nothing when a header is damaged
// or the archive ends first.
std::optional<FileFacts> NextFileHeader(const Input& input, const ArchiveStart& start,
                                        std::uint64_t position, Budget& budget);

} // namespace oxa::unp::rar
