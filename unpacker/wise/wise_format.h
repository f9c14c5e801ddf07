// Where a Wise installer keeps its packed files, and the constants its reader searches with.
//
// An installer is an executable stub, the installer header (found by the stub probe) and, after
// some padding, the packed files one after the other:
//   normal mode:        raw deflate stream, CRC-32 of the unpacked bytes (4 bytes, LE), next;
//   local-header mode:  ZIP local file header, raw deflate stream, next header.
// Neither mode records where the first packed file starts: the reader estimates it from the
// padding that follows the header and confirms it by decoding (see data_start.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxa::unp::wise {

// The stub lengths of the installer builder's executables; the installer header follows the
// stub (after a record of byte 0 + 4 bytes when that byte is not 0).
inline constexpr std::array<std::uint32_t, 5> kStubLengths = {0x3000, 0x3800, 0x3A00, 0x4C80,
                                                              0x4A60};
// The probe looks at no more than these many bytes, and needs them all; the header fields it
// checks run to byte 90 after the optional record.
inline constexpr std::size_t kProbeMinimumBytes = 256;
inline constexpr std::size_t kProbeHeaderBytes = 91;

// The data-start estimate looks at the first 48 KiB of the source only (less when the
// source is shorter): installer headers and their padding lie well within it.
inline constexpr std::size_t kHeadBytes = 49152;
// The estimate starts this far past the header and scans back for the end of its padding.
inline constexpr std::uint32_t kHeaderReach = 256;
// A zero pair counts as padding when at least this many of the 32 bytes before it are zero.
inline constexpr std::uint32_t kPaddingWindow = 32;
inline constexpr std::uint32_t kPaddingZeros = 4;
// A short text record (a length byte of at most 32, a count, then mostly ASCII) may follow
// the padding; it is skipped when fewer than 1/16 of its bytes are 128 or above.
inline constexpr std::uint8_t kTextRecordMaxLead = 32;
inline constexpr std::uint32_t kTextRecordHighShare = 16;
// Local headers are looked for at this many positions just before the estimate.
inline constexpr std::uint32_t kLocalHeaderLookBack = 125;

// Trial decoding tries the estimate and this many positions after and before it, within
// [kLowestTrial, kHighestTrial].
inline constexpr std::uint32_t kTrialReach = 256;
inline constexpr std::uint32_t kLowestTrial = 256;
inline constexpr std::uint32_t kHighestTrial = 48896;

// The stored CRC (or the next local header) is looked for at the end of the stream and up to
// this many bytes after it.
inline constexpr std::uint32_t kCrcSlack = 8;

// Decoder input is read in pieces of this size.
inline constexpr std::size_t kInputPiece = 16384;

inline constexpr std::array<std::byte, 4> kLocalHeaderSignature = {std::byte{'P'}, std::byte{'K'},
                                                                   std::byte{3}, std::byte{4}};
inline constexpr std::uint32_t kLocalHeaderMagic = 0x04034B50;

// ZIP local file header; only the lengths are used to find the deflate stream.
namespace local_header {
inline constexpr std::size_t kSignature = 0;     // 4: "PK" 03 04 (not checked)
inline constexpr std::size_t kVersionToDate = 4; // 10: version, flags, method, time, date
inline constexpr std::size_t kCrc = 14;          // 4
inline constexpr std::size_t kPackedSize = 18;   // 4
inline constexpr std::size_t kSize = 22;         // 4
inline constexpr std::size_t kNameLength = 26;   // 2
inline constexpr std::size_t kExtraLength = 28;  // 2
inline constexpr std::size_t kBytes = 30;
} // namespace local_header

// The installation script is recognised by a variable reference before a backslash
// ("%MAINDIR%\..."): a '%' at most this many bytes before a "%\".
inline constexpr std::size_t kScriptVariableReach = 63;
// A recognised script is kept for naming only up to this size; installation scripts are far
// smaller.
inline constexpr std::size_t kMaxScriptBytes = 16u << 20;
// A script file record: start and end offsets (32-bit, LE), the destination name 40 bytes
// after the start offset.
inline constexpr std::size_t kScriptNameOffset = 40;
// Names are cut to the caller's buffer, terminator included.
inline constexpr std::size_t kMaxNameChars = 2047;

} // namespace oxa::unp::wise
