// oxasrv: the decryptor detectors that signature segments call.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// Detectors: never match.
OXA_EXPORT int32_t CryptoDetectD(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t,
                                 uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return -1;
}

OXA_EXPORT int32_t CryptoDetectW(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t,
                                 uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return -1;
}

OXA_EXPORT int32_t GCryptoDetectW(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t,
                                  uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return -1;
}

OXA_EXPORT bool DeCrypt_Word(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t,
                             uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return false;
}

OXA_EXPORT bool DeCrypt_Byte(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t,
                             uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return false;
}
