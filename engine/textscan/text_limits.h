// Limits of script and macro scanning, one named constant each.
#pragma once

#include "oxa/scan_records.h"

#include <cstddef>
#include <cstdint>

namespace oxa::engine::textscan {

// Text handed to the normaliser in one call: the size of its flat buffer.
inline constexpr std::uint32_t kTextSourceBytes = OXA_TEXT_FLAT_SIZE;
inline constexpr std::int32_t kFlatCapacity = OXA_TEXT_FLAT_SIZE;

// The normaliser fills at most 499 lines of at most 255 characters; line numbers run 1..499
// and a line of 500 or more is outside the text.
inline constexpr std::int32_t kMaxLines = OXA_TEXT_LINES - 1;
inline constexpr std::int32_t kMaxLineBytes = 255;

// Script viruses put their body near the top; past this line a script is not searched further,
// which bounds the cost of long texts.
inline constexpr std::int32_t kLastScriptLine = 470;

// Record keys are two text bytes: one direct lookup entry per possible key.
inline constexpr std::size_t kKeyCount = 65536;

// Record names are copied into VirusName cut to this many characters.
inline constexpr std::size_t kMaxRecordNameChars = 47;

// The decoded form of encoded script parts, and the block that receives it.
inline constexpr std::size_t kDecodedScriptBytes = 65536;

// Files larger than this also have the tail window scanned: kTailBytes of ObjectWindow2 from
// kTailOffset on.
inline constexpr std::int64_t kTailScanFileSize = 32768;
inline constexpr std::size_t kTailOffset = 0xBFFF;
inline constexpr std::uint32_t kTailBytes = 16384;
static_assert(kTailOffset + kTailBytes <= OXA_WINDOW_SIZE);

// ObjectWindow1 and ObjectWindow2 form one region; an object's head never exceeds it.
inline constexpr std::int64_t kHeadRegionBytes = 2 * OXA_WINDOW_SIZE;

} // namespace oxa::engine::textscan
