// The byte tests behind oxasrv's decryptor detectors (detectors.cpp).
#pragma once

#include <cstdint>

namespace oxa::oxasrv {

struct DetectorInput {
    const uint8_t* window; // 65,536 bytes
    const uint8_t* pattern;
    int32_t position; // 1-based
    int32_t range;
    int32_t length;
};

enum class KeyWidth { kByte = 1, kWord = 2 };
enum class KeyKinds { kXor, kAdd, kXorOrAdd };

// First index h (from position - 1, within range and window) where the pattern appears
// under one key; -1 when none.
int32_t FindKeyed(const DetectorInput& in, KeyWidth width, KeyKinds kinds, bool nonZeroKey);

// True when the bytes at position - 1 are the pattern XOR-ed with a key that grows by
// range (mod the key width) after each element.
bool RunningKeyMatches(const DetectorInput& in, KeyWidth width);

} // namespace oxa::oxasrv
