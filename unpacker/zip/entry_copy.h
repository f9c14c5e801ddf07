// Copying one entry's data out: read the compressed bytes behind the local header in chunks,
// decipher them when the entry is enciphered (the 12-byte header checked first), and copy
// them (stored) or inflate them (raw DEFLATE through zlib, its blocks from the unpacker's
// memory hooks). Output goes to a writer chunk by chunk and stops at the entry's declared
// uncompressed size; the CRC-32 is not compared, so damaged data that still decodes is
// delivered for scanning.
#pragma once

#include "core/input.h"
#include "zip/failure.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace oxa::unp::zip {

struct EntryPlan {
    std::uint16_t method = 0;
    bool encrypted = false;
    std::uint8_t checkByte = 0; // see EncryptionCheckByte
    std::uint64_t dataOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
};

struct CopyOutcome {
    std::uint64_t produced = 0;
    bool complete = false;          // the declared uncompressed size was produced
    std::optional<Failure> failure; // why the copy stopped, unless the data simply ran out
};

// Takes produced bytes; false stops the copy as a write failure.
using ChunkWriter = std::function<bool(std::span<const std::byte>)>;
// Asked after every chunk with the bytes produced so far; false stops the copy.
using ProgressCheck = std::function<bool(std::uint64_t produced)>;

// A copy ends complete, short (the data ran out first: what was produced is all there is),
// or with a failure: Enciphered (password check failed), DataError (damaged DEFLATE stream),
// Unsupported (method), NoMemory, or Stopped (a write failed or the progress check said so).
// Bytes written before the end stay written and are counted in `produced`.
CopyOutcome CopyEntry(const Input& source, const EntryPlan& plan,
                      std::optional<std::string_view> password, const ChunkWriter& write,
                      const ProgressCheck& keepGoing);

} // namespace oxa::unp::zip
