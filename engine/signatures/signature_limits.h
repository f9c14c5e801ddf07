// Limits and fixed values of the signature scanners and the cure interpreter.
#pragma once

#include "oxa/scan_records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace oxa::engine::signatures {

// Areas 1..9 name windows; 0 is "none" and codes above 9 are not valid in a base.
inline constexpr std::uint8_t kAreaNone = 0;
inline constexpr std::uint8_t kAreaDecode = 9;
inline constexpr std::size_t kAreaCount = 10;

// Every window, the decode buffer and the cure buffer hold 64 KiB; positions are 16-bit.
inline constexpr std::size_t kWindowBytes = OXA_WINDOW_SIZE;
inline constexpr std::uint32_t kPositionMask = 0xFFFF;

// Segment and cure-item results per record run.
inline constexpr std::size_t kResultSlots = 5;

// Segment kinds.
enum SegmentKind : std::uint8_t {
    kCompare = 1,
    kSearch = 2,
    kCryptoDetectD = 3,
    kCryptoDetectW = 4,
    kDeCryptByte = 5,
    kDeCryptWord = 6,
    kGCryptoDetectW = 7,
    kCompareMasked = 8,
    kRead32 = 9,
    kRead16 = 10,
    kRead8 = 11,
    kDecode = 12,
};

// A kind-12 pattern carries its key in bytes 0..7, the cipher mode at 8 and the count at 12;
// every pattern slot is at least this wide.
inline constexpr std::size_t kDecodeModeAt = 8;
inline constexpr std::size_t kDecodeCountAt = 12;
inline constexpr std::size_t kMinPatternSlot = 16;

// The detector flags live in bits 16..22 of LinkFlags.
inline constexpr unsigned kFirstFlagBit = 16;
inline constexpr unsigned kDetectorFlags = 7;

// The DOS walk of the original product paused 1 ms at this record index. The pause only
// slowed the scan; it stays available behind WalkOptions::dosPause (off by default).
inline constexpr std::size_t kDosPauseRecordIndex = 5486;

// Cure: how long another process's cure of the same file is waited for. A cure of a large
// file takes seconds; past this the file is reported as not cured, never changed blindly.
inline constexpr std::chrono::milliseconds kCureLockWait{30'000};

// The original's attribute word for a normal file; here: the owner may write.
inline constexpr std::uint32_t kNormalAttributes = 0x80;

// Operations of a cure item.
enum CureOperation : std::uint8_t {
    kVirusEnd = 1,
    kVirusCopy = 2,
    kVirusSdvig = 3,
    kKillInRun = 6,
    kCopyFileData = 7,
    kClearHosts = 8,
    kGetOriginalEP = 9,
    kDelLastPEObject = 10,
    kTruncateLastPEObject = 11,
    kGet32 = 12,
    kGet16 = 13,
    kGet8 = 14,
    kPut32 = 15,
    kPut16 = 16,
    kPut8 = 17,
    kDecipher = 18,
    kDelFVirus = 19,
    kRvaToPhys = 20,
};

} // namespace oxa::engine::signatures
