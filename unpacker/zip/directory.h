// Finding an archive's central directory and walking its records once, front to back.
//
// The end-of-central-directory record is searched backwards from the end of the image
// (a trailing comment or appended data may follow it). Its offsets count from the start of
// the archive part; the difference between where the central directory should end and where
// the end record really lies is the length of whatever precedes the archive (a
// self-extractor stub that was not adjusted with `zip -A`), and is added to every offset.
// A ZIP64 locator in front of the end record supplies 64-bit counts, sizes and offsets.
// When no end record exists, a gzip stream is presented as an archive of one entry.
#pragma once

#include "core/input.h"
#include "oxa/bytes/cursor.h"
#include "zip/failure.h"
#include "zip/zip_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxa::unp::zip {

using bytes::ByteView;
using bytes::Cursor;

struct ArchiveLayout {
    std::uint64_t bytesBefore = 0;     // added to every offset the archive records
    std::uint64_t centralDirStart = 0; // position in the image
    std::uint64_t centralDirSize = 0;
    std::uint64_t entryCount = 0;
    bool zip64 = false;
};

// One entry of the central directory, sizes and offset resolved through ZIP64 where given.
struct Entry {
    std::uint64_t index = 0;
    CentralHeader header;
    std::string rawName; // as stored, cut to kMaxNameBytes
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0; // without bytesBefore

    bool encrypted() const { return (header.flags & kFlagEncrypted) != 0; }
    bool utf8Name() const { return (header.flags & kFlagUtf8) != 0; }
};

// The archive's layout, or NotZip when the image has no end record, or Damaged when the end
// record or ZIP64 records contradict the image.
Result<ArchiveLayout> LocateCentralDirectory(const Input& source);

// Parses one central directory record that begins at `record` (its signature included).
// `available` holds at least the fixed part; the variable part must lie inside it too.
// Answers the entry and the record's total length.
struct ParsedRecord {
    Entry entry;
    std::uint64_t length = 0;
};
Result<ParsedRecord> ParseCentralRecord(ByteView available, std::uint64_t position);

// Resolves the ZIP64 extra block of a central record: each 32-bit field that holds the
// marker is replaced by the next 64-bit value of the block, in the order the format defines.
Result<void> ApplyZip64Extra(ByteView extra, Entry& entry);

// Reads the central directory front to back, each record once, through a window of the
// input: a walk of n entries costs n record parses and about size / window reads.
class CentralDirectoryWalker {
  public:
    CentralDirectoryWalker(const Input& source, const ArchiveLayout& layout);
    // The next entry, nothing after the last one, or a failure naming the record.
    Result<std::optional<Entry>> Next();
    std::uint64_t nextIndex() const { return index_; }

  private:
    ArchiveLayout layout_;
    InputWindow window_; // stands on the next record
    std::uint64_t index_ = 0;
};

// Where the entry's data begins. The local header's own name and extra lengths are used when
// its signature is present (they may differ from the central record's); otherwise the
// central name length and the local extra length field are used.
Result<std::uint64_t> EntryDataOffset(const Input& source, const ArchiveLayout& layout,
                                      const Entry& entry);

// The byte that the last of the 12 encryption-header bytes must equal: the high byte of the
// DOS time when the sizes follow in a data descriptor (the CRC was not known yet when the
// header was written), the high byte of the CRC otherwise.
std::uint8_t EncryptionCheckByte(const CentralHeader& header);

// DOS attributes of an entry (read-only, hidden, system, directory, archive).
std::uint32_t DosAttributes(const CentralHeader& header);

// A gzip stream taken as an archive of one deflated entry.
struct GzipMember {
    Entry entry; // method deflate, sizes and CRC from the trailer
    std::uint64_t dataStart = 0;
};
Result<GzipMember> ParseGzipStream(const Input& source);

} // namespace oxa::unp::zip
