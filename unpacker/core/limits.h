// Limits of the unpacker frame, one named constant each with its reason.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace oxa::unp {

// The engine's callers hand out name and path buffers of 2,048 UTF-16 units.
inline constexpr std::size_t kNameChars = 2048;
inline constexpr std::size_t kPathChars = 2048;

// The temporary folder's storage, terminator included; a longer folder is refused.
inline constexpr std::size_t kTempFolderChars = 2560;

// isTar's syntax rule reads a header's name, its seven numeric fields and its link name less
// the last byte: the first 256 bytes of the header (OXA_TAR_HEADER_SIZE), and needs them all.
inline constexpr std::size_t kTarSyntaxBytes = 256;

// Items per container that a family walks; later ones are answered "not delivered" so that
// the caller sees them rather than losing them silently.
inline constexpr std::uint32_t kMaxItems = 100'000;

// Items declared up to this size are delivered in an item buffer of that size; larger ones (and
// items of unknown size) are written to a temporary file while they decode. Bounds the memory a
// reader holds per item, whatever an archive declares.
inline constexpr std::uint64_t kMaxMemoryItemBytes = 32ull << 20;

// An InputWindow shows at most this many bytes at once: the largest header any reader peeks
// at (a ZIP end record with its comment is under 64 KiB); a larger request is a reader fault.
inline constexpr std::size_t kMaxWindowBytes = 1u << 20;
// A window over a file refills at least this much, so that small peeks in a row cost one read.
inline constexpr std::size_t kWindowFillBytes = 64u << 10;

// Decoded bytes per container, kept or thrown away (a solid block decoded to reach one item
// counts whole). Far above any real archive the engine meets, below what fills a disk.
inline constexpr std::uint64_t kMaxProducedBytes = 64ull << 30;
// Decoded bytes per input byte. Off by default: real archives of sparse data reach ratios
// no fixed bound separates from bombs, and the item-size cap and kMaxProducedBytes already
// stop those; a reader whose format allows cheap expansion sets one.
inline constexpr std::uint64_t kMaxRatio = 0;
// Folder nesting and chained records (extent chains, continuation areas, FAT-style links)
// followed by the file-system readers: deeper or longer is a loop or a crafted image.
inline constexpr std::uint32_t kMaxDirectoryDepth = 64;
inline constexpr std::uint64_t kMaxChainLength = 1u << 20;
// Readers answer the budget at least every this many decoded bytes (and at every entry), so a
// break or a time limit stops a running decoder within milliseconds.
inline constexpr std::uint64_t kBudgetPollBytes = 64u << 10;
// A document's macro text (the OLE family's first item): far above the source of any real
// VBA project, small enough to hold in memory; what lies past it is reported, not scanned.
inline constexpr std::size_t kMaxMacroText = 16u << 20;
// Streams read whole to find macros (VBA project and module streams, a Word 6/95
// WordDocument stream); a larger one is reported as not read.
inline constexpr std::uint64_t kMaxMacroStreamBytes = 64u << 20;
// No time limit unless the caller sets one.
inline constexpr std::chrono::milliseconds kNoTimeLimit{0};

} // namespace oxa::unp
