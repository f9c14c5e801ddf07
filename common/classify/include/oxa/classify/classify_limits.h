// Every bound the classification code applies to untrusted bytes, with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::classify::limits {

// The object windows of the scan record are 64 KiB; the head window and the tail window are
// each one such window.
inline constexpr std::size_t kWindowSize = 65536;

// The Windows loader refuses images with more sections than this; a larger count is damage or
// a trick, and it also bounds the section table we copy.
inline constexpr std::uint32_t kMaxPeSections = 96;

// A PE image has 16 data directories; NumberOfRvaAndSizes above that is ignored by the loader.
inline constexpr std::uint32_t kMaxDataDirectories = 16;

// e_lfanew must leave the PE signature inside the head window: headers beyond it cannot be
// copied into the work record anyway.
inline constexpr std::uint32_t kMaxPeHeaderOffset = kWindowSize - 256;

// Self-extractor stubs are small; archives and installers are searched for in this much of a
// PE overlay so that a huge overlay costs a bounded read.
inline constexpr std::uint64_t kOverlaySearchBytes = 4u << 20;

// The overlay is read in pieces of this size while searching.
inline constexpr std::size_t kSearchChunkBytes = 256u << 10;

// A header probe reads at most this many bytes at a candidate offset (the ARJ basic header,
// 2,600 bytes plus its check value, is the longest header we validate).
inline constexpr std::size_t kProbeBytes = 4096;

// Embedded executables listed per object: a file of thousands of tiny appended images is a
// bomb, not a dropper.
inline constexpr std::size_t kMaxEmbeddedImages = 64;

// ArchOffset is a signed 32-bit field: a container starting beyond it cannot be described.
inline constexpr std::uint64_t kMaxArchiveOffset = 0x7FFFFFFF;

// Text and script decisions look at this much of the head: enough for markers near the start,
// cheap for every object.
inline constexpr std::size_t kTextSampleBytes = 8192;

// A text sample may contain this many control bytes per thousand (stray form feeds, a ^Z at
// the end) and still be text.
inline constexpr std::size_t kTextControlPerMille = 10;

// The Wise installer probe is handed this many bytes from the end of the PE image.
inline constexpr std::size_t kWiseWindowSize = 7168;

// The cpio probe searches this many bytes of the tail window, starting this far into it.
inline constexpr std::size_t kCpioTrailerSearchStart = 65023;
inline constexpr std::size_t kCpioTrailerSearchBytes = 512;

// A DOS .COM image is loaded into one 64 KiB segment after the 256-byte program segment prefix.
inline constexpr std::uint64_t kMaxComSize = 0xFF00;

} // namespace oxa::classify::limits
