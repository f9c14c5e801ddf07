// The oxasrv exports that the engine's signature and cure code reaches through the service
// table, declared for the in-process tests and fuzz harnesses that call them directly. The
// stand-in's own sources include this too, so a definition that drifts from it fails to build.
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>

extern "C" {
int32_t CryptoDetectD(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                      uint8_t, uint8_t, uint8_t, uint8_t, uint8_t);
int32_t CryptoDetectW(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                      uint8_t, uint8_t, uint8_t, uint8_t);
int32_t GCryptoDetectW(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                       uint8_t, uint8_t, uint8_t, uint8_t, uint8_t);
bool DeCrypt_Word(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                  uint8_t, uint8_t, uint8_t, uint8_t);
bool DeCrypt_Byte(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, uint8_t, uint8_t,
                  uint8_t, uint8_t, uint8_t, uint8_t);
bool CopyFileData(int32_t, TScanObject*, int32_t, int32_t, int32_t, const int64_t*);
bool VirusCopy(int32_t, TScanObject*, int32_t);
bool VirusEnd(int32_t, TScanObject*, int32_t, int32_t, int32_t);
bool VirusSdvig(int32_t, TScanObject*, int32_t);
bool DelLastPEObject(TScanObject*, TScanWork*);
bool TruncateLastPEObject(TScanObject*, TScanWork*, int32_t, int32_t, bool, bool);
bool DelFVirus(TScanObject*, TScanWork*, int32_t, int32_t, int32_t);
int32_t GetOriginalEP(TScanObject*, TScanWork*, uint8_t*, int32_t, int32_t, int32_t);
}
