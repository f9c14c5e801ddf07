// Word documents with macros for the tests, as trees for the compound-file builder
// (cfb_builder.h) or for `gsf createole` (MakeWithGsf).
//
// VbaDocument: a Word 97 document laid out as Word writes one with a VBA project:
//   WordDocument            Word 97 FIB (nFib 193, table stream 1Table) and some text
//   1Table                  the command table at kCommandTableOffset (the empty FF 40 unless
//                           the options give other bytes)
//   Data, \x01CompObj
//   ObjectPool\_1\Ole10Native  an embedded object whose first bytes look like a module's
//   Macros\PROJECT, Macros\PROJECTwm
//   Macros\VBA\_VBA_PROJECT, Macros\VBA\dir (MS-OVBA records, compressed),
//   Macros\VBA\ThisDocument, Macros\VBA\Module1: a performance-cache head (01 16 01 00 ...)
//   then the compressed source
// Word6Document: a Word 6 "WordDocument" stream whose command table lists macros.
#pragma once

#include "cfb_builder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::oletest {

inline constexpr std::string_view kVbaMarker = "OXAVBAMACROMARKER";
inline constexpr std::uint32_t kCommandTableOffset = 0x100;
inline constexpr std::string_view kEmptyCommandTable{"\xFF\x40", 2};

struct VbaDocumentOptions {
    // Module1's source; the marker is in a message box of its AutoOpen.
    std::string moduleSource = "Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n"
                               "    MsgBox \"" +
                               std::string(kVbaMarker) + "\"\r\nEnd Sub\r\n";
    // Filler after the source's compressed container, so Module1 can be made to live in
    // regular sectors (at or above the 4,096-byte cutoff).
    std::size_t modulePadding = 0;
    std::string commandTable{kEmptyCommandTable}; // the bytes at kCommandTableOffset of 1Table
};

Node VbaDocument(const VbaDocumentOptions& options = {});

// A Word 97 FIB of `size` bytes naming 1Table and the command table (fc, lcb).
Bytes Word97Stream(std::uint32_t fcCmds, std::uint32_t lcbCmds, std::size_t size);

struct Word6Macro {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t key = 0;
};
// A Word 6 (nFib 101) stream of `size` bytes, text from 0x300 (fcMin), the command table at
// `tableOffset`: start byte, a menu list, an internal-name table, the macro list and the end.
// Each macro whose body lies inside the stream gets `bodyText` XORed with its key, cut or
// padded with 'M' to its length. The table's length field counts it up to its end byte.
Bytes Word6Stream(std::size_t size, std::uint32_t tableOffset,
                  const std::vector<Word6Macro>& macros, std::string_view bodyText = "MACROBODY");

// Writes `root` as files under `folder` and makes the compound file `out` from them with
// `gsf createole`; gsf's output when that fails, else "".
std::string MakeWithGsf(const Node& root, const std::string& folder, const std::string& out);

} // namespace oxa::oletest
