// One segment at a time, as the bases define it:
//   - position := (base + Offset) mod 65,536, where base is Results[link] of an earlier
//     segment (link = low 16 bits of LinkFlags, 0 < link < j), else 0;
//   - compares and searches start one byte before the position (positions are 1-based),
//     reads start at it;
//   - searches and detectors store position + index in Results[j], reads the value read.
// Every access is checked against the record that holds the window (scan_areas.h); a
// search's range and a decode's count are clipped to the bytes that are there.
#include "segment_interpreter.h"

#include "outside_call.h"

#include <algorithm>
#include <cstring>

namespace oxa::engine::signatures {
namespace {

using bases::SegmentRec;

// The pattern of a length-0 segment: zeros, wide enough for a decode segment's fields.
constexpr std::array<std::uint8_t, bases::kMaxPatternBytes> kEmptyPattern{};

template <class T> T LoadAt(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

struct DetectorFlags {
    std::array<std::uint8_t, kDetectorFlags> flag{};
};

// Kinds 3 and 4 pass bits 16..22 of LinkFlags as seven byte flags; every other kind zeros.
DetectorFlags FlagsOf(const SegmentRec& segment) {
    DetectorFlags flags;
    if (segment.kind != kCryptoDetectD && segment.kind != kCryptoDetectW) return flags;
    for (unsigned k = 0; k < kDetectorFlags; ++k)
        flags.flag[k] = (segment.linkFlags >> (kFirstFlagBit + k)) & 1u;
    return flags;
}

bool Compare(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
             const std::uint8_t* pattern, std::uint32_t pos) {
    const std::uint8_t* at = area.RecordBytes(std::int64_t{pos} - 1, s.patternLength);
    return at != nullptr && CallOutside(c.services.CompareMemNew, false, pattern, at,
                                        std::uint32_t{s.patternLength});
}

bool CompareMasked(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
                   const std::uint8_t* pattern, std::uint32_t pos) {
    const std::uint8_t* at = area.RecordBytes(std::int64_t{pos} - 1, s.patternLength);
    const std::uint64_t mask = s.range;
    return at != nullptr && CallOutside(c.services.CompareMemMask, std::int32_t{0}, at, pattern,
                                        std::uint32_t{s.patternLength}, &mask) != 0;
}

// The index of the pattern within Range bytes from position - 1, or -1.
std::int32_t Search(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
                    const std::uint8_t* pattern, std::uint32_t pos) {
    const std::int64_t start = std::int64_t{pos} - 1;
    const std::uint8_t* at = area.RecordBytes(start, 0);
    if (at == nullptr) return -1;
    const auto length =
        static_cast<std::int32_t>(std::min<std::uint64_t>(s.range, area.RecordBytesFrom(start)));
    return CallOutside(c.services.FindMemory, std::int32_t{-1}, at, pattern, length,
                       std::int32_t{s.patternLength});
}

std::int32_t Detect(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
                    const std::uint8_t* pattern, std::uint32_t pos, const DetectorFlags& f) {
    const auto& g = f.flag;
    const std::uint8_t* window = area.window();
    const auto p = static_cast<std::int32_t>(pos);
    const std::int32_t range = s.range;
    const std::int32_t length = s.patternLength;
    switch (s.kind) {
    case kCryptoDetectD:
        return CallOutside(c.services.CryptoDetectD, std::int32_t{-1}, window, pattern, p, range,
                           length, g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
    case kCryptoDetectW:
        return CallOutside(c.services.CryptoDetectW, std::int32_t{-1}, window, pattern, p, range,
                           length, g[0], g[1], g[2], g[3], g[4], g[5]);
    case kGCryptoDetectW:
        return CallOutside(c.services.GCryptoDetectW, std::int32_t{-1}, window, pattern, p, range,
                           length, g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
    default:
        return -1;
    }
}

bool DeCrypt(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
             const std::uint8_t* pattern, std::uint32_t pos) {
    const TDeCrypt fn = s.kind == kDeCryptByte ? c.services.DeCrypt_Byte : c.services.DeCrypt_Word;
    const std::uint8_t zero = 0;
    return CallOutside(fn, false, area.window(), pattern, static_cast<std::int32_t>(pos),
                       std::int32_t{s.range}, std::int32_t{s.patternLength}, zero, zero, zero, zero,
                       zero, zero);
}

bool Read(const AreaView& area, const SegmentRec& s, std::uint32_t pos, std::int32_t& result) {
    const std::size_t width = s.kind == kRead32 ? 4 : s.kind == kRead16 ? 2 : 1;
    const std::uint8_t* at = area.RecordBytes(pos, width);
    if (at == nullptr) return false;
    if (width == 4)
        result = static_cast<std::int32_t>(LoadAt<std::uint32_t>(at));
    else if (width == 2)
        result = LoadAt<std::uint16_t>(at);
    else
        result = *at;
    return true;
}

// Deciphers into the decode buffer. The count comes from the pattern and may be anything:
// it is held to the buffer and to the source bytes that exist.
bool Decode(const SegmentContext& c, const AreaView& area, const SegmentRec& s,
            const std::uint8_t* pattern, std::uint32_t pos, const SegmentResults& results) {
    const auto mode = LoadAt<std::uint32_t>(pattern + kDecodeModeAt);
    const auto count = LoadAt<std::uint32_t>(pattern + kDecodeCountAt);
    std::int64_t sourceOffset = pos;
    std::int64_t linkedKey = 0;
    const void* key = pattern;
    if (s.linkFlags != 0) {
        if (s.linkFlags > kResultSlots) return false;
        sourceOffset = s.offset;
        linkedKey = results[s.linkFlags];
        key = &linkedKey;
    }
    const auto clipped = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({count, kWindowBytes, area.RecordBytesFrom(sourceOffset)}));
    if (clipped == 0) return true;
    const std::uint8_t* source = area.RecordBytes(sourceOffset, clipped);
    CallOutsideVoid(c.services.CryptBuffer, source, c.decodeBuffer, clipped, key, mode);
    return true;
}

} // namespace

const SegmentRec* SegmentOf(const bases::BaseTables& tables, const bases::BinRecord& record,
                            std::size_t j) {
    const auto& segments = tables.Segments();
    const std::int32_t ref = record.segmentRefs[j];
    if (ref < 0 || static_cast<std::size_t>(ref) >= segments.size()) return nullptr;
    return &segments[static_cast<std::size_t>(ref)];
}

const std::uint8_t* PatternBytes(const bases::BaseTables& tables, const SegmentRec& segment) {
    if (segment.patternLength == 0) return kEmptyPattern.data();
    if (segment.patternLength > bases::kMaxPatternBytes) return nullptr;
    return tables.PatternOf(segment);
}

std::uint32_t SegmentPosition(const SegmentRec& segment, std::size_t j,
                              const SegmentResults& results) {
    const std::uint32_t link = segment.linkFlags & 0xFFFFu;
    const std::int32_t base = link > 0 && link < j ? results[link] : 0;
    return (static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(segment.offset)) &
           kPositionMask;
}

bool RunSegment(const SegmentContext& c, const SegmentRec& s, std::size_t j,
                SegmentResults& results) {
    results[j] = -1;
    const AreaView* area = AreaOf(c.areas, s.area);
    const std::uint8_t* pattern = PatternBytes(c.tables, s);
    if (area == nullptr || pattern == nullptr) return false;
    const std::uint32_t pos = SegmentPosition(s, j, results);
    switch (s.kind) {
    case kCompare:
        return Compare(c, *area, s, pattern, pos);
    case kCompareMasked:
        return CompareMasked(c, *area, s, pattern, pos);
    case kSearch:
    case kCryptoDetectD:
    case kCryptoDetectW:
    case kGCryptoDetectW: {
        const std::int32_t h = s.kind == kSearch ? Search(c, *area, s, pattern, pos)
                                                 : Detect(c, *area, s, pattern, pos, FlagsOf(s));
        if (h == -1) return false;
        results[j] = static_cast<std::int32_t>(pos + static_cast<std::uint32_t>(h));
        return true;
    }
    case kDeCryptByte:
    case kDeCryptWord:
        return DeCrypt(c, *area, s, pattern, pos);
    case kRead32:
    case kRead16:
    case kRead8:
        return Read(*area, s, pos, results[j]);
    case kDecode:
        return Decode(c, *area, s, pattern, pos, results);
    default:
        return false;
    }
}

bool RecordMatches(const SegmentContext& c, const bases::BinRecord& record) {
    if (record.segmentCount == 0 || record.segmentCount > kResultSlots) return false;
    SegmentResults results;
    results.fill(-1);
    for (std::size_t j = 1; j <= record.segmentCount; ++j) {
        const SegmentRec* segment = SegmentOf(c.tables, record, j - 1);
        if (segment == nullptr || !RunSegment(c, *segment, j, results)) return false;
    }
    return true;
}

} // namespace oxa::engine::signatures
