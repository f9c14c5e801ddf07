// oxasrv stand-in: the object services module library. In this version it fills the object
// windows with the object's first bytes and classifies nothing; every other service answers
// its documented default (outside/README.md). No exported function lets an exception out.
#include "standin_support.h"

#include <cstdio>
#include <string>

namespace {

using oxa::standin::Journal;
using namespace oxa::records;

constexpr uint32_t kWindows12 = 2 * OXA_WINDOW_SIZE; // ObjectWindow1 and 2 are contiguous

void JournalCall(const char* name, int32_t handle) {
    Journal(std::string("oxasrv ") + name + " handle=" + std::to_string(handle));
}

} // namespace

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

// Reads the object's first 131,072 bytes into ObjectWindow1..2; class flags stay clear.
OXA_EXPORT bool CollectGLOBALSegs(int32_t /*handle*/, TScanObject* object, TScanWork* /*work*/) {
    try {
        if (!object) return false;
        const int32_t n = oxa::standin::ReadObject(*object, 0, object->ObjectWindow1, kWindows12);
        if (n < 0) return false;
        SetHeadLength(*object, n);
        SetWindow2Length(*object, n > OXA_WINDOW_SIZE ? n - OXA_WINDOW_SIZE : 0);
        return true;
    } catch (...) {
        return false;
    }
}

OXA_EXPORT int32_t ReadFileBuffer(TScanObject* object, int64_t offset, void* buffer,
                                  uint32_t length) {
    try {
        return object ? oxa::standin::ReadObject(*object, offset, buffer, length) : -1;
    } catch (...) {
        return -1;
    }
}

// Classification and collection: nothing is recognised yet.
OXA_EXPORT bool CollectPE(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool CollectDOSSegs(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool CollectPESegs(int32_t, TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool CollectNESegs(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsDOC(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsTXT(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsEXE(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsMedia(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsNE(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsLE(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsWin64(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsAnyArchive(TScanObject*, TScanWork*) {
    return false;
}
OXA_EXPORT bool IsRVA32(uint32_t, TScanWork*) {
    return false;
}
OXA_EXPORT int32_t PE32_RVA2Phys(uint32_t, TScanWork*) {
    return -1;
}
OXA_EXPORT int32_t PE64_RVA2Phys(uint32_t, TScanWork*) {
    return -1;
}
OXA_EXPORT bool RangeSegZ(TScanObject*, TScanWork*, int32_t, uint32_t*, uint32_t*) {
    return false;
}
OXA_EXPORT uint32_t RangeSegE(TScanWork*) {
    return 0;
}
OXA_EXPORT uint32_t IsAnyPacker32(TScanObject*, TScanWork*) {
    return 0;
}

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

// Embedded executables: none are found.
OXA_EXPORT void* OPEN_MultiEXE(int32_t, TScanObject*, TScanWork*) {
    return nullptr;
}
OXA_EXPORT int32_t GET_MultiEXE(int32_t, TScanObject*, void*, const char16_t*, int32_t, int64_t*,
                                void**) {
    return 1;
}
OXA_EXPORT void CLOSE_MultiEXE(int32_t, void*) {}

// Logging goes to the journal.
OXA_EXPORT void AddLog(int32_t handle, const char* text) {
    try {
        Journal("oxasrv AddLog handle=" + std::to_string(handle) + " " + (text ? text : ""));
    } catch (...) {
    }
}
OXA_EXPORT void AddLogW(int32_t handle, const char16_t* text) {
    try {
        Journal("oxasrv AddLogW handle=" + std::to_string(handle) + " " + oxa::standin::Utf8(text));
    } catch (...) {
    }
}

// File access and cure operations: refused, and recorded in the journal; the file is never
// changed by this version.
OXA_EXPORT int64_t AVESetFilePointer(TScanObject*, int64_t, int32_t) {
    return -1;
}
OXA_EXPORT int32_t AVEReadFile(TScanObject*, void*, uint32_t) {
    return -1;
}
OXA_EXPORT int32_t AVEWriteFile(TScanObject*, const void*, uint32_t) {
    return -1;
}
OXA_EXPORT bool AVETruncate(TScanObject*) {
    return false;
}
OXA_EXPORT bool AVEFileInit(int32_t, TScanObject*) {
    return false;
}

#define OXA_REFUSED_CURE(call, handleExpr)                                                         \
    try {                                                                                          \
        JournalCall(call, handleExpr);                                                             \
    } catch (...) {                                                                                \
    }                                                                                              \
    return false

OXA_EXPORT bool CopyFileData(int32_t handle, TScanObject*, int32_t, int32_t, int32_t,
                             const int64_t*) {
    OXA_REFUSED_CURE("CopyFileData", handle);
}
OXA_EXPORT bool VirusCopy(int32_t handle, TScanObject*, int32_t) {
    OXA_REFUSED_CURE("VirusCopy", handle);
}
OXA_EXPORT bool VirusEnd(int32_t handle, TScanObject*, int32_t, int32_t, int32_t) {
    OXA_REFUSED_CURE("VirusEnd", handle);
}
OXA_EXPORT bool VirusSdvig(int32_t handle, TScanObject*, int32_t) {
    OXA_REFUSED_CURE("VirusSdvig", handle);
}
OXA_EXPORT bool DelLastPEObject(TScanObject*, TScanWork*) {
    OXA_REFUSED_CURE("DelLastPEObject", 0);
}
OXA_EXPORT bool TruncateLastPEObject(TScanObject*, TScanWork*, int32_t, int32_t, bool, bool) {
    OXA_REFUSED_CURE("TruncateLastPEObject", 0);
}
OXA_EXPORT bool DelFVirus(TScanObject*, TScanWork*, int32_t, int32_t, int32_t) {
    OXA_REFUSED_CURE("DelFVirus", 0);
}
OXA_EXPORT bool MoveBytes(TScanObject*, int64_t, int64_t, uint32_t) {
    OXA_REFUSED_CURE("MoveBytes", 0);
}
OXA_EXPORT bool WriteArrayToFile(TScanObject*, int64_t, const void*, uint32_t) {
    OXA_REFUSED_CURE("WriteArrayToFile", 0);
}
OXA_EXPORT bool SetKeyValue(int32_t, const char*, const char*, const void*, uint32_t) {
    OXA_REFUSED_CURE("SetKeyValue", 0);
}
OXA_EXPORT int32_t GetOriginalEP(TScanObject*, TScanWork*, uint8_t*, int32_t, int32_t, int32_t) {
    return -1;
}
