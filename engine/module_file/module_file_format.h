// On-disk layout of a module container (every multi-byte value little-endian).
//
//   file offset  size   content
//   0            9      product tag "OxaMotor "
//   9            4      kind word: one of B/L/U, a/i/p, s/b/d, e/blank, each tested alone
//   13           1      blank
//   14           2      not read
//   16           4      check value of the body
//   20           1,024  head, enciphered with the private key
//   1,044        n      plain tail of the body
//
// The body is the first 1,020 bytes of the deciphered head followed by the tail:
//
//   body offset  size   content
//   0            4      not read
//   4            4      check value of the decoded payload
//   8            4      payload size as the producer wrote it (not trusted: see the loader)
//   12           rest   LZMA-alone stream: 5 property bytes, 8-byte size, compressed data
//
// Check values are CRC32Update from a state of 0, without inversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace oxa::engine::module_file {

inline constexpr std::string_view kProductTag = "OxaMotor ";
inline constexpr std::size_t kKindOffset = 9;
inline constexpr std::size_t kKindLength = 4;
// The kind word's allowed characters, position by position.
inline constexpr std::string_view kKindAllowed[kKindLength] = {"BLU", "aip", "sbd", "e "};
inline constexpr std::size_t kBlankOffset = 13;
inline constexpr std::size_t kBodyCheckOffset = 16;
inline constexpr std::size_t kHeadOffset = 20;
inline constexpr std::size_t kHeadBytes = 1024; // one enciphered block
inline constexpr std::size_t kTailOffset = kHeadOffset + kHeadBytes;
inline constexpr std::size_t kMinFileBytes = kTailOffset; // 1,044
inline constexpr std::size_t kRsaBlockBytes = 1024;
inline constexpr std::size_t kRsaOutputBytes = 1023; // bytes of output per enciphered block
inline constexpr std::size_t kHeadPlainBytes = 1020; // bytes of the body the head carries

inline constexpr std::size_t kBodyPayloadCheckOffset = 4;
inline constexpr std::size_t kBodyPayloadSizeOffset = 8;
inline constexpr std::size_t kBodyStreamOffset = 12;

// LZMA-alone header at the start of the stream.
inline constexpr std::size_t kLzmaPropertyBytes = 5;
inline constexpr std::size_t kLzmaSizeBytes = 8;
inline constexpr std::size_t kLzmaHeaderBytes = kLzmaPropertyBytes + kLzmaSizeBytes;
inline constexpr std::uint64_t kLzmaUnknownSize = ~std::uint64_t{0};

} // namespace oxa::engine::module_file
