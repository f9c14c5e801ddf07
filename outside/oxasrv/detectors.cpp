// oxasrv: the decryptor detectors that signature segments of kinds 3..7 call.
//
// Each receives a window's first byte (windows hold 65,536 bytes; nothing outside them is
// read), the pattern, the segment's 1-based position, its range and the pattern length.
// The bytes examined start at window offset position - 1, like a search, and every answer is
// decided by the bytes alone:
//   CryptoDetectD   first index h in the range where the pattern appears XOR-ed with one key
//                   byte; flag0: the key may not be 0; flag1: an added key byte counts too
//   CryptoDetectW   the same with one 16-bit XOR key over little-endian words (even lengths)
//   GCryptoDetectW  the same with one added 16-bit key over words
//   DeCrypt_Byte    true when the bytes at the position are the pattern XOR-ed with a running
//                   key byte that grows by `range` after each byte
//   DeCrypt_Word    the same over words with a 16-bit running key
#include "detector_math.h"
#include "oxasrv_common.h"
#include "oxasrv_exports.h"

using namespace oxa::oxasrv;

OXA_EXPORT int32_t CryptoDetectD(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                                 int32_t range, int32_t length, uint8_t flag0, uint8_t flag1,
                                 uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    const DetectorInput in{area, pattern, pos, range, length};
    return FindKeyed(in, KeyWidth::kByte, flag1 ? KeyKinds::kXorOrAdd : KeyKinds::kXor, flag0 != 0);
}

OXA_EXPORT int32_t CryptoDetectW(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                                 int32_t range, int32_t length, uint8_t flag0, uint8_t, uint8_t,
                                 uint8_t, uint8_t, uint8_t) {
    const DetectorInput in{area, pattern, pos, range, length};
    return FindKeyed(in, KeyWidth::kWord, KeyKinds::kXor, flag0 != 0);
}

OXA_EXPORT int32_t GCryptoDetectW(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                                  int32_t range, int32_t length, uint8_t, uint8_t, uint8_t,
                                  uint8_t, uint8_t, uint8_t, uint8_t) {
    const DetectorInput in{area, pattern, pos, range, length};
    return FindKeyed(in, KeyWidth::kWord, KeyKinds::kAdd, false);
}

OXA_EXPORT bool DeCrypt_Word(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                             int32_t range, int32_t length, uint8_t, uint8_t, uint8_t, uint8_t,
                             uint8_t, uint8_t) {
    const DetectorInput in{area, pattern, pos, range, length};
    return RunningKeyMatches(in, KeyWidth::kWord);
}

OXA_EXPORT bool DeCrypt_Byte(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                             int32_t range, int32_t length, uint8_t, uint8_t, uint8_t, uint8_t,
                             uint8_t, uint8_t) {
    const DetectorInput in{area, pattern, pos, range, length};
    return RunningKeyMatches(in, KeyWidth::kByte);
}
