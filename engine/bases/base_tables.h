// The process-wide base tables: what the signature, cure, checksum, script, macro and
// registry scanners read. The payload parsers (payload_parsers.h) append to them while the
// first initialisation loads the bases; afterwards they are read-only and every handle reads
// them at the same time without a lock.
//
// Order is meaning here: the scanners walk the records in table order and the first match
// reports, so the tables keep load order (bases in name order, then update archives) and the
// script and macro tables keep the exact order of their sort (text_sort.h).
#pragma once

#include "base_limits.h"
#include "oxa/platform/large_memory.h"
#include "pattern_share_index.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace oxa::engine::bases {

// The tables that grow with the bases (a large base fills tens of MiB) take large blocks.
template <class T> using Table = std::vector<T, platform::LargeAllocator<T>>;

// One matching step of a binary signature.
struct SegmentRec {
    std::uint8_t kind = 0;          // operation 1..12
    std::uint8_t area = 0;          // area code 0..9
    std::uint8_t patternLength = 0; // 0..64
    std::int32_t offset = 0;        // position within the area
    std::uint16_t range = 0;        // search length, mask or range, by kind
    std::int32_t patternIndex = 0;  // slot in Patterns16 (0..16), Patterns32 (17..32), Patterns64
    std::uint32_t linkFlags = 0;    // low 16 bits: 1-based earlier segment; bits 16..22: flags
};

// One operation of a cure program.
struct CureItem {
    std::uint8_t area = 0;
    std::uint8_t operation = 0;
    std::uint16_t link = 0; // 1-based earlier item of the same program, 0 none
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
};

struct BinRecord {
    std::int32_t nameIndex = 0;
    std::uint8_t segmentCount = 0;
    std::uint8_t cureCount = 0;
    std::uint32_t maxCureSize = 0; // 0: any size
    std::array<std::int32_t, kMaxSegments> segmentRefs{};
    std::array<std::int32_t, kMaxCureItems> cureRefs{};
};

// A script or macro record. groups[g][s] indexes TextStrings; -1 is an empty string.
struct TextRecord {
    std::int32_t nameIndex = 0;
    std::uint8_t groupCount = 0;
    std::array<std::uint8_t, kMaxGroups> groupSize{};
    std::array<std::array<std::int32_t, kMaxGroupStrings>, kMaxGroups> groups{};
};

struct KeyIndexEntry {
    std::uint16_t key = 0;
    std::int32_t start = 0; // first record index whose key is `key`
};

// A checksum record as the payload lays it out: the family byte, Check1, Check2, then (other
// files only) eight head bytes, then a 24-byte zero-terminated name.
template <std::size_t Bytes> struct ChecksumRecord {
    static constexpr bool kHasHead8 = Bytes == kNoWinRecordBytes;
    std::array<std::uint8_t, Bytes> bytes{};

    std::uint8_t Family() const { return bytes[0]; }
    std::uint32_t Check1() const { return Field32(1); }
    std::uint32_t Check2() const { return Field32(5); }
    std::span<const std::uint8_t, 8> Head8() const requires kHasHead8 {
        return std::span<const std::uint8_t, 8>(bytes.data() + 9, 8);
    }
    // The name up to its first zero (at most 23 characters).
    std::string_view Name() const {
        const std::size_t at = kHasHead8 ? 17 : 9;
        const char* begin = reinterpret_cast<const char*>(bytes.data() + at);
        std::size_t length = 0;
        while (length < kChecksumNameBytes - 1 && begin[length] != 0)
            ++length;
        return {begin, length};
    }

  private:
    std::uint32_t Field32(std::size_t at) const {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    }
};
using AutoRecNoWin = ChecksumRecord<kNoWinRecordBytes>;
using AutoRecWin = ChecksumRecord<kWinRecordBytes>;
template <class Record> using ChecksumBuckets = std::array<Table<Record>, kChecksumBuckets>;

struct RegRecord {
    std::int32_t nameIndex = 0;
    std::uint8_t hasValue = 0; // 0: the record tests a key only
    std::uint8_t hive = 0;     // 1..5
    std::int32_t keyIndex = 0;
    std::int32_t valueNameIndex = -1; // -1: the key's default value
    std::uint8_t dataKind = 0;        // 0 existence, 1 and 2 string, 3 32-bit
    std::int32_t data = 0;            // kinds 1, 2: RegData index (-1 empty); kind 3: the value
    std::uint8_t actionKind = 0;      // 3: actionData is present
    std::int32_t actionData = 0;
};

using DetectionName = std::array<char, kNameFieldBytes>; // zero-terminated

// A pool of strings where an equal string is stored once and keeps its first index.
class StringPool {
  public:
    std::int32_t Intern(std::string_view text);
    std::int32_t size() const { return static_cast<std::int32_t>(strings_.size()); }
    std::string_view operator[](std::int32_t index) const { return strings_[index]; }
    const std::vector<std::string>& strings() const { return strings_; }

  private:
    std::vector<std::string> strings_;
    std::unordered_map<std::string, std::int32_t> first_;
};

// The script or macro table: records, their keys (parallel), and the key index.
struct TextTable {
    std::vector<TextRecord> records;
    std::vector<std::uint16_t> keys;
    std::vector<KeyIndexEntry> index; // rebuilt by SortTextTable
};

// The sizes of the tables a BIN1 payload appends to, taken before it, so that a payload found
// bad after its first records went in can be taken back whole.
struct Bin1Mark {
    std::size_t names = 0;
    std::size_t patterns16 = 0;
    std::size_t patterns32 = 0;
    std::size_t patterns64 = 0;
    std::size_t segments = 0;
    std::size_t cureItems = 0;
    std::size_t dosRecords = 0;
    std::size_t win32Records = 0;
};

class BaseTables {
  public:
    // Read-only views for the scanners.
    const Table<DetectionName>& DetectionNames() const { return names_; }
    std::string_view NameAt(std::int32_t index) const { return names_[index].data(); }
    const Table<std::array<std::uint8_t, 16>>& Patterns16() const { return patterns16_; }
    const Table<std::array<std::uint8_t, 32>>& Patterns32() const { return patterns32_.slots(); }
    const Table<std::array<std::uint8_t, 64>>& Patterns64() const { return patterns64_.slots(); }
    // The slot of a segment's pattern, chosen by its length; null for length 0.
    const std::uint8_t* PatternOf(const SegmentRec& segment) const;
    const Table<SegmentRec>& Segments() const { return segments_; }
    const Table<CureItem>& CureItems() const { return cureItems_; }
    const Table<BinRecord>& DosRecords() const { return dosRecords_; }
    const Table<BinRecord>& Win32Records() const { return win32Records_; }
    const TextTable& Scripts() const { return scripts_; }
    const TextTable& Macros() const { return macros_; }
    const StringPool& TextStrings() const { return textStrings_; }
    const ChecksumBuckets<AutoRecNoWin>& AutoNoWin() const { return autoNoWin_; }
    const ChecksumBuckets<AutoRecWin>& AutoWin32() const { return autoWin32_; }
    const ChecksumBuckets<AutoRecWin>& AutoWin64() const { return autoWin64_; }
    const std::vector<RegRecord>& RegRecords() const { return regRecords_; }
    const StringPool& RegKeys() const { return regKeys_; }
    const StringPool& RegValueNames() const { return regValueNames_; }
    const StringPool& RegData() const { return regData_; }

    Bin1Mark MarkBin1() const;
    // Back to the sizes of `mark`, with pattern sharing as it was then.
    void TruncateBin1(const Bin1Mark& mark);

    // Appending, for the parsers and the sort.
    std::int32_t AddName(std::string_view name); // cut to kMaxNameBytes
    void ReserveNames(std::size_t more) { names_.reserve(names_.size() + more); }
    std::int32_t AddPattern(std::span<const std::uint8_t> pattern);
    // Room for patterns about to be added, by length class (0..16, 17..32, 33..64).
    void ReservePatterns(std::size_t short16, std::size_t mid32, std::size_t long64);
    Table<SegmentRec>& MutableSegments() { return segments_; }
    Table<CureItem>& MutableCureItems() { return cureItems_; }
    Table<BinRecord>& MutableDosRecords() { return dosRecords_; }
    Table<BinRecord>& MutableWin32Records() { return win32Records_; }
    TextTable& MutableScripts() { return scripts_; }
    TextTable& MutableMacros() { return macros_; }
    StringPool& MutableTextStrings() { return textStrings_; }
    ChecksumBuckets<AutoRecNoWin>& MutableAutoNoWin() { return autoNoWin_; }
    ChecksumBuckets<AutoRecWin>& MutableAutoWin32() { return autoWin32_; }
    ChecksumBuckets<AutoRecWin>& MutableAutoWin64() { return autoWin64_; }
    std::vector<RegRecord>& MutableRegRecords() { return regRecords_; }
    StringPool& MutableRegKeys() { return regKeys_; }
    StringPool& MutableRegValueNames() { return regValueNames_; }
    StringPool& MutableRegData() { return regData_; }

  private:
    Table<DetectionName> names_;
    Table<std::array<std::uint8_t, 16>> patterns16_;
    PatternShareIndex<32, 17> patterns32_;
    PatternShareIndex<64, 33> patterns64_;
    Table<SegmentRec> segments_;
    Table<CureItem> cureItems_;
    Table<BinRecord> dosRecords_;
    Table<BinRecord> win32Records_;
    TextTable scripts_;
    TextTable macros_;
    StringPool textStrings_;
    ChecksumBuckets<AutoRecNoWin> autoNoWin_;
    ChecksumBuckets<AutoRecWin> autoWin32_;
    ChecksumBuckets<AutoRecWin> autoWin64_;
    std::vector<RegRecord> regRecords_;
    StringPool regKeys_;
    StringPool regValueNames_;
    StringPool regData_;
};

// The engine's tables: filled by BaseFilesLoad during the first initialisation, read-only
// afterwards.
const BaseTables& EngineTables();
BaseTables& MutableEngineTables();

} // namespace oxa::engine::bases
