// Limits of the ZIP reader, one named constant each with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::unp::zip {

// How far before the end the end-of-central-directory record is looked for. Its comment may
// be 65,535 bytes; self-extractors and signing tools append more, so allow 16 MiB.
inline constexpr std::uint64_t kEndRecordSearchBytes = 16'777'215;
// The backward search reads the tail in windows of this size (overlapping by the signature
// length less one, so that a signature across a border is still found).
inline constexpr std::size_t kEndSearchWindow = 64 * 1024;

// Entry names longer than this are cut; the caller's buffer holds 2,048 units with the
// terminator, and no file system accepts a longer component path anyway.
inline constexpr std::size_t kMaxNameBytes = 2047;

// Compressed input is read, deciphered and inflated in chunks of this size; output is
// produced in chunks of the same size. Large enough that a read is cheap against inflating it.
inline constexpr std::size_t kCopyChunkBytes = 64 * 1024;

// A gzip header's optional extra, name and comment fields must end within this many bytes.
inline constexpr std::size_t kGzipHeaderBytes = 64 * 1024;

// Plain data of an image in memory is handed to the decoder in place, this much at a time
// (zlib counts its input in 32 bits).
inline constexpr std::size_t kDirectInputBytes = std::size_t{1} << 30;

// The traditional encryption header in front of every enciphered entry's data.
inline constexpr std::uint32_t kEncryptionHeaderBytes = 12;

} // namespace oxa::unp::zip
