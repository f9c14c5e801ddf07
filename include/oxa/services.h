/* The service table: 92 function references through which the engine and the outside
 * libraries (oxahal, oxamm, the module libraries oxasrv, oxavm, oxaunrt, oxarclr and the base
 * libraries) reach one another. The engine fills it by name and hands its address to every
 * outside library's SaveFunctions; a library keeps the address and sees slots filled later.
 *
 * Slot order is fixed (the static_asserts below pin every slot). Types on x86-64:
 *   - handles and owners are int32_t; Booleans are one byte (bool);
 *   - operand values of base records (segment and cure operands A..E) are int32_t;
 *   - module handles and walk handles are pointers (null: none);
 *   - wide texts are zero-terminated UTF-16 (char16_t).
 * Where the engine's callers leave a signature open, the choice made here is written beside
 * the slot ("chosen:"); every implementation of that slot follows it. */
#ifndef OXA_SERVICES_H
#define OXA_SERVICES_H

#include "oxa/scan_records.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* --- oxasrv: object services (slots 0-11, 13-46) --- */
/* chosen: reads the PE headers and section table of the object into the work record. */
typedef bool (*TCollectPE)(TScanObject* object, TScanWork* work);
/* the file offset of a 32-bit relative virtual address in the object described by `work`;
 * -1 when it lies in no section. PE64_RVA2Phys is the same for 64-bit images. */
typedef int32_t (*TRvaToPhys)(uint32_t rva, TScanWork* work);
/* true: the object is classified and its windows filled; false: not scanned. */
typedef bool (*TCollectGlobalSegs)(int32_t handle, TScanObject* object, TScanWork* work);
/* CollectDOSSegs, CollectNESegs (chosen: the answer tells whether anything was collected). */
typedef bool (*TCollectSegs)(TScanObject* object, TScanWork* work);
typedef bool (*TCollectPESegs)(int32_t handle, TScanObject* object, TScanWork* work);
/* IsDOC, IsTXT, IsEXE, IsMedia, IsNE, IsLE, IsWin64, IsAnyArchive (chosen for all but
 * IsAnyArchive: a question about the object already collected into the records). */
typedef bool (*TObjectTest)(TScanObject* object, TScanWork* work);
/* chosen: true when the address lies inside a section of the image in `work`. */
typedef bool (*TIsRva32)(uint32_t rva, TScanWork* work);
/* chosen: reads up to `length` bytes at `offset` of the object (file or memory); the number
 * of bytes read, -1 on failure. */
typedef int32_t (*TReadFileBuffer)(TScanObject* object, int64_t offset, void* buffer,
                                   uint32_t length);
/* section number is 1-based; true with the section's window offset and length. */
typedef bool (*TRangeSegZ)(TScanObject* object, TScanWork* work, int32_t section, uint32_t* offset,
                           uint32_t* length);
/* length of the entry-point bytes in WorkWindow1. */
typedef uint32_t (*TRangeSegE)(TScanWork* work);
/* chosen: appends one line to the handle's log. */
typedef void (*TAddLog)(int32_t handle, const char* text);
typedef void (*TAddLogW)(int32_t handle, const char16_t* text);
/* chosen: file access on the object's open file. origin: 0 start, 1 current, 2 end; the new
 * position, -1 on failure. */
typedef int64_t (*TAVESetFilePointer)(TScanObject* object, int64_t offset, int32_t origin);
/* chosen: bytes transferred, -1 on failure. */
typedef int32_t (*TAVEReadFile)(TScanObject* object, void* buffer, uint32_t length);
typedef int32_t (*TAVEWriteFile)(TScanObject* object, const void* buffer, uint32_t length);
/* chosen: cuts the file at the current position. */
typedef bool (*TAVETruncate)(TScanObject* object);
/* chosen: opens the object's file for the cure functions. */
typedef bool (*TAVEFileInit)(int32_t handle, TScanObject* object);
/* cure operation 7: `value` addresses E * 2^32 + D. */
typedef bool (*TCopyFileData)(int32_t handle, TScanObject* object, int32_t a, int32_t b, int32_t c,
                              const int64_t* value);
/* cure operation 9; `area` is the item's window. */
typedef int32_t (*TGetOriginalEP)(TScanObject* object, TScanWork* work, uint8_t* area, int32_t a,
                                  int32_t b, int32_t p);
typedef bool (*TDelLastPEObject)(TScanObject* object, TScanWork* work);
typedef bool (*TTruncateLastPEObject)(TScanObject* object, TScanWork* work, int32_t a, int32_t b,
                                      bool c, bool d);
/* cure operations 2 and 3 (VirusCopy, VirusSdvig). */
typedef bool (*TVirusOneOperand)(int32_t handle, TScanObject* object, int32_t a);
/* cure operation 1 (VirusEnd). */
typedef bool (*TVirusEnd)(int32_t handle, TScanObject* object, int32_t a, int32_t b, int32_t c);
/* chosen: moves `count` bytes of the object's file from `source` to `destination`. */
typedef bool (*TMoveBytes)(TScanObject* object, int64_t source, int64_t destination,
                           uint32_t count);
/* chosen: writes `length` bytes at `offset` of the object's file. */
typedef bool (*TWriteArrayToFile)(TScanObject* object, int64_t offset, const void* data,
                                  uint32_t length);
/* chosen: root 1..5 as the registry check numbers hives; `valueName` null for the default. */
typedef bool (*TSetKeyValue)(int32_t root, const char* keyName, const char* valueName,
                             const void* data, uint32_t length);
/* chosen: the packer code of TScanWork.PackerCode (0 not packed). */
typedef uint32_t (*TIsAnyPacker32)(TScanObject* object, TScanWork* work);
/* segment kinds 3 and 7: -1 when not found, else the 0-based index. */
typedef int32_t (*TCryptoDetect7)(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                                  int32_t range, int32_t patternLength, uint8_t flag0,
                                  uint8_t flag1, uint8_t flag2, uint8_t flag3, uint8_t flag4,
                                  uint8_t flag5, uint8_t flag6);
/* segment kind 4. */
typedef int32_t (*TCryptoDetect6)(const uint8_t* area, const uint8_t* pattern, int32_t pos,
                                  int32_t range, int32_t patternLength, uint8_t flag0,
                                  uint8_t flag1, uint8_t flag2, uint8_t flag3, uint8_t flag4,
                                  uint8_t flag5);
/* segment kinds 5 and 6; the flags arrive as Flag0, Flag2, Flag4, Flag5, Flag3, Flag6. */
typedef bool (*TDeCrypt)(const uint8_t* area, const uint8_t* pattern, int32_t pos, int32_t range,
                         int32_t patternLength, uint8_t flag0, uint8_t flag2, uint8_t flag4,
                         uint8_t flag5, uint8_t flag3, uint8_t flag6);
/* embedded executables: a walk handle, null when there is none. */
typedef void* (*TOpenMultiExe)(int32_t handle, TScanObject* object, TScanWork* work);
/* 0: item `itemNumber` (from 1) is ready; *size 0 means a file whose wide name is at *item,
 * otherwise *item is the item's bytes. */
typedef int32_t (*TGetMultiExe)(int32_t handle, TScanObject* object, void* walk,
                                const char16_t* tempFolder, int32_t itemNumber, int64_t* size,
                                void** item);
typedef void (*TCloseMultiExe)(int32_t handle, void* walk);
/* cure operation 19. */
typedef bool (*TDelFVirus)(TScanObject* object, TScanWork* work, int32_t a, int32_t b, int32_t c);

/* --- oxavm: x86 emulation (slots 47-51); the engine calls none of them. chosen forms --- */
/* length of the instruction at `code` (at most `available` bytes read), 0 when invalid. */
typedef int32_t (*TGetCommandSize)(const uint8_t* code, int32_t available);
/* emulates from `entry` (an offset in WorkWindow1) for at most `steps` instructions; the
 * number of instructions run, -1 when emulation is impossible. */
typedef int32_t (*TEmulCode32)(TScanObject* object, TScanWork* work, uint32_t entry,
                               uint32_t steps);
typedef bool (*TIsBadCommand)(const uint8_t* code, int32_t available);

/* --- oxaunrt: run-time unpackers (slots 52-67) --- */
/* IsUPX .. IsUPack: a question about the classified object. */
typedef bool (*TIsPacked)(TScanObject* object, TScanWork* work);
/* true: the new records describe the unpacked executable, classified, in an oxamm block or
 * in the opened temporary file named `tempName`. */
typedef bool (*TUnpack)(int32_t handle, TScanObject* object, TScanWork* work,
                        const char16_t* tempName);

/* --- oxarclr: clean-up (slots 68-69) --- */
/* flag: 1 or 0 as the caller gives it. */
typedef void (*TKillInRun)(int32_t handle, const char16_t* fileName, int32_t flag);
/* The engine always passes the scan object itself: AVEScanFile the handle's top scan object
 * (its AGlobalParams entry), the cure interpreter the object being cured. */
typedef void (*TClearHosts)(int32_t handle, TScanObject* object);

/* --- oxahal: scan primitives (slots 12, 70-77); see oxa/oxahal.h --- */
typedef int32_t (*TFindMemory)(const void* buffer, const void* pattern, int32_t bufferLength,
                               int32_t patternLength);
typedef void (*TFilterText)(uint8_t* flatText, const uint8_t* source, int32_t* lineStart,
                            uint8_t** lines, int32_t* lineCount, int32_t* flatLength,
                            uint32_t sourceLength, int32_t flatCapacity);
typedef void (*TCRC32Update)(uint32_t* state, const void* data, uint32_t length);
typedef bool (*TCompareMemNew)(const void* first, const void* second, uint32_t length);
typedef void (*TModExp)(uint32_t bitCount, const uint8_t* modulus, const uint8_t* exponent,
                        const uint8_t* base, uint8_t* result);
typedef void (*TMoveNew)(const void* source, void* destination, int32_t count);
typedef int32_t (*TCompareMemMask)(const void* first, const void* second, uint32_t length,
                                   const void* mask);
typedef int32_t (*TAVEPos)(const uint8_t* substring, const uint8_t* string);
typedef void (*TCryptBuffer)(const void* source, void* destination, uint32_t count, const void* key,
                             uint32_t mode);

/* --- oxamm: memory and image mapping (slots 78-91); see oxa/oxamm.h --- */
typedef bool (*TRegisterCopy)(int32_t owner);
typedef void (*TUnregisterCopy)(int32_t owner);
/* 0 = success and a zero-filled block stored in *block. */
typedef int32_t (*TAllocateMemory)(int32_t owner, void** block, uint32_t size);
typedef void (*TFreeMemory)(int32_t owner, void* block);
typedef uint32_t (*TGetMemorySize)(int32_t owner, const void* block);
typedef int32_t (*TGetHandlesCount)(void);
typedef bool (*TIsOurHandle)(int32_t owner, const void* block);
/* image, its size, flag 1; the module handle, null on failure. */
typedef void* (*TDynamicLoadLibrary)(const void* image, uint32_t size, uint32_t flags);
typedef void* (*TDynamicGetProcAddress)(void* module, const char* name);
typedef bool (*TDynamicFreeLibrary)(void* module);

/* The table. Field names are the slot names. */
typedef struct TEngineFunctions {
    TCollectPE CollectPE; /* 0 */
    TRvaToPhys PE32_RVA2Phys;
    TCollectGlobalSegs CollectGLOBALSegs;
    TCollectSegs CollectDOSSegs;
    TCollectPESegs CollectPESegs;
    TCollectSegs CollectNESegs;
    TObjectTest IsDOC;
    TObjectTest IsTXT;
    TObjectTest IsEXE;
    TObjectTest IsMedia;
    TIsRva32 IsRVA32; /* 10 */
    TReadFileBuffer ReadFileBuffer;
    TCryptBuffer CryptBuffer; /* 12, oxahal */
    TObjectTest IsNE;
    TObjectTest IsLE;
    TRvaToPhys PE64_RVA2Phys;
    TRangeSegZ RangeSegZ;
    TAddLog AddLog;
    TAddLogW AddLogW;
    TRangeSegE RangeSegE;
    TObjectTest IsAnyArchive; /* 20 */
    TObjectTest IsWin64;
    TAVESetFilePointer AVESetFilePointer;
    TAVEReadFile AVEReadFile;
    TAVEWriteFile AVEWriteFile;
    TAVETruncate AVETruncate;
    TAVEFileInit AVEFileInit;
    TCopyFileData CopyFileData;
    TGetOriginalEP GetOriginalEP;
    TDelLastPEObject DelLastPEObject;
    TTruncateLastPEObject TruncateLastPEObject; /* 30 */
    TVirusOneOperand VirusCopy;
    TVirusEnd VirusEnd;
    TVirusOneOperand VirusSdvig;
    TMoveBytes MoveBytes;
    TWriteArrayToFile WriteArrayToFile;
    TSetKeyValue SetKeyValue;
    TIsAnyPacker32 IsAnyPacker32;
    TCryptoDetect7 CryptoDetectD;
    TCryptoDetect6 CryptoDetectW;
    TCryptoDetect7 GCryptoDetectW; /* 40 */
    TDeCrypt DeCrypt_Word;
    TDeCrypt DeCrypt_Byte;
    TOpenMultiExe OPEN_MultiEXE;
    TGetMultiExe GET_MultiEXE;
    TCloseMultiExe CLOSE_MultiEXE;
    TDelFVirus DelFVirus;             /* 46 */
    TGetCommandSize GetCommandSize32; /* 47, oxavm */
    TEmulCode32 ShortEmulCode32;
    TIsBadCommand IsBadCommand;
    TEmulCode32 FullEmulCode32; /* 50 */
    TGetCommandSize GetCommandSize16;
    TIsPacked IsUPX; /* 52, oxaunrt */
    TUnpack UnpackUPX;
    TIsPacked IsCrypt;
    TUnpack UnpackCrypt;
    TIsPacked IsYoda;
    TUnpack UnpackYoda;
    TIsPacked IsASPACK;
    TUnpack UnpackASPACK;
    TIsPacked IsFSG; /* 60 */
    TUnpack UnpackFSG;
    TIsPacked IsMew;
    TUnpack UnpackMew;
    TIsPacked IsPEDeminisher;
    TUnpack UnpackPEDeminisher;
    TIsPacked IsUPack;
    TUnpack UnpackUPack;  /* 67 */
    TKillInRun KillInRun; /* 68, oxarclr */
    TClearHosts ClearHosts;
    TFindMemory FindMemory; /* 70, oxahal */
    TFilterText FilterText;
    TCRC32Update CRC32Update;
    TCompareMemNew CompareMemNew;
    TModExp ModExp;
    TMoveNew MoveNew;
    TCompareMemMask CompareMemMask;
    TAVEPos AVEPos;             /* 77 */
    TRegisterCopy RegisterCopy; /* 78, oxamm */
    TAllocateMemory AllocateMemory;
    TAllocateMemory ReAllocateMemory; /* 80 */
    TFreeMemory FreeMemory;
    TAllocateMemory ArcAllocateMemory;
    TFreeMemory ArcFreeMemory;
    TUnregisterCopy UnregisterCopy;
    TGetMemorySize GetMemorySize;
    TDynamicLoadLibrary DynamicLoadLibrary;
    TDynamicGetProcAddress DynamicGetProcAddress;
    TGetHandlesCount GetHandlesCount;
    TDynamicFreeLibrary DynamicFreeLibrary;
    TIsOurHandle IsOurHandle;            /* 90 */
    TAllocateMemory ArcReAllocateMemory; /* 91 */
} TEngineFunctions;

enum { OXA_SERVICE_SLOTS = 92 };

/* Every outside library that takes part exports this; it keeps `table` for later calls. */
typedef void (*TSaveFunctions)(const TEngineFunctions* table);

/* Base libraries. */
typedef int32_t (*TAVEInitBase)(void);                       /* AVE_InitScript, AVE_InitWin */
typedef void (*TAVEVirusList)(int32_t index, char* name128); /* index 1..count */
/* chosen: the answer is true for a detection (the engine reads it for AVE_BASEWin only). */
typedef bool (*TAVEBaseWin)(int32_t handle, TScanObject* object, TScanWork* work, char* virusName);
typedef bool (*TAVEBaseScript)(int32_t handle, TScanObject* object, const uint8_t* flatText,
                               uint8_t* const* lines, const int32_t* lineStart, int32_t lineCount,
                               int32_t flatLength, char* virusName, uint8_t* b1, uint8_t* b2);

#ifdef __cplusplus
} /* extern "C" */
#define OXA_SLOT_ASSERT(name, slot)                                                                \
    static_assert(offsetof(TEngineFunctions, name) == (slot) * sizeof(void*), #name)
#else
#define OXA_SLOT_ASSERT(name, slot)                                                                \
    _Static_assert(offsetof(TEngineFunctions, name) == (slot) * sizeof(void*), #name)
#endif

OXA_SLOT_ASSERT(CollectPE, 0);
OXA_SLOT_ASSERT(PE32_RVA2Phys, 1);
OXA_SLOT_ASSERT(CollectGLOBALSegs, 2);
OXA_SLOT_ASSERT(CollectDOSSegs, 3);
OXA_SLOT_ASSERT(CollectPESegs, 4);
OXA_SLOT_ASSERT(CollectNESegs, 5);
OXA_SLOT_ASSERT(IsDOC, 6);
OXA_SLOT_ASSERT(IsTXT, 7);
OXA_SLOT_ASSERT(IsEXE, 8);
OXA_SLOT_ASSERT(IsMedia, 9);
OXA_SLOT_ASSERT(IsRVA32, 10);
OXA_SLOT_ASSERT(ReadFileBuffer, 11);
OXA_SLOT_ASSERT(CryptBuffer, 12);
OXA_SLOT_ASSERT(IsNE, 13);
OXA_SLOT_ASSERT(IsLE, 14);
OXA_SLOT_ASSERT(PE64_RVA2Phys, 15);
OXA_SLOT_ASSERT(RangeSegZ, 16);
OXA_SLOT_ASSERT(AddLog, 17);
OXA_SLOT_ASSERT(AddLogW, 18);
OXA_SLOT_ASSERT(RangeSegE, 19);
OXA_SLOT_ASSERT(IsAnyArchive, 20);
OXA_SLOT_ASSERT(IsWin64, 21);
OXA_SLOT_ASSERT(AVESetFilePointer, 22);
OXA_SLOT_ASSERT(AVEReadFile, 23);
OXA_SLOT_ASSERT(AVEWriteFile, 24);
OXA_SLOT_ASSERT(AVETruncate, 25);
OXA_SLOT_ASSERT(AVEFileInit, 26);
OXA_SLOT_ASSERT(CopyFileData, 27);
OXA_SLOT_ASSERT(GetOriginalEP, 28);
OXA_SLOT_ASSERT(DelLastPEObject, 29);
OXA_SLOT_ASSERT(TruncateLastPEObject, 30);
OXA_SLOT_ASSERT(VirusCopy, 31);
OXA_SLOT_ASSERT(VirusEnd, 32);
OXA_SLOT_ASSERT(VirusSdvig, 33);
OXA_SLOT_ASSERT(MoveBytes, 34);
OXA_SLOT_ASSERT(WriteArrayToFile, 35);
OXA_SLOT_ASSERT(SetKeyValue, 36);
OXA_SLOT_ASSERT(IsAnyPacker32, 37);
OXA_SLOT_ASSERT(CryptoDetectD, 38);
OXA_SLOT_ASSERT(CryptoDetectW, 39);
OXA_SLOT_ASSERT(GCryptoDetectW, 40);
OXA_SLOT_ASSERT(DeCrypt_Word, 41);
OXA_SLOT_ASSERT(DeCrypt_Byte, 42);
OXA_SLOT_ASSERT(OPEN_MultiEXE, 43);
OXA_SLOT_ASSERT(GET_MultiEXE, 44);
OXA_SLOT_ASSERT(CLOSE_MultiEXE, 45);
OXA_SLOT_ASSERT(DelFVirus, 46);
OXA_SLOT_ASSERT(GetCommandSize32, 47);
OXA_SLOT_ASSERT(ShortEmulCode32, 48);
OXA_SLOT_ASSERT(IsBadCommand, 49);
OXA_SLOT_ASSERT(FullEmulCode32, 50);
OXA_SLOT_ASSERT(GetCommandSize16, 51);
OXA_SLOT_ASSERT(IsUPX, 52);
OXA_SLOT_ASSERT(UnpackUPX, 53);
OXA_SLOT_ASSERT(IsCrypt, 54);
OXA_SLOT_ASSERT(UnpackCrypt, 55);
OXA_SLOT_ASSERT(IsYoda, 56);
OXA_SLOT_ASSERT(UnpackYoda, 57);
OXA_SLOT_ASSERT(IsASPACK, 58);
OXA_SLOT_ASSERT(UnpackASPACK, 59);
OXA_SLOT_ASSERT(IsFSG, 60);
OXA_SLOT_ASSERT(UnpackFSG, 61);
OXA_SLOT_ASSERT(IsMew, 62);
OXA_SLOT_ASSERT(UnpackMew, 63);
OXA_SLOT_ASSERT(IsPEDeminisher, 64);
OXA_SLOT_ASSERT(UnpackPEDeminisher, 65);
OXA_SLOT_ASSERT(IsUPack, 66);
OXA_SLOT_ASSERT(UnpackUPack, 67);
OXA_SLOT_ASSERT(KillInRun, 68);
OXA_SLOT_ASSERT(ClearHosts, 69);
OXA_SLOT_ASSERT(FindMemory, 70);
OXA_SLOT_ASSERT(FilterText, 71);
OXA_SLOT_ASSERT(CRC32Update, 72);
OXA_SLOT_ASSERT(CompareMemNew, 73);
OXA_SLOT_ASSERT(ModExp, 74);
OXA_SLOT_ASSERT(MoveNew, 75);
OXA_SLOT_ASSERT(CompareMemMask, 76);
OXA_SLOT_ASSERT(AVEPos, 77);
OXA_SLOT_ASSERT(RegisterCopy, 78);
OXA_SLOT_ASSERT(AllocateMemory, 79);
OXA_SLOT_ASSERT(ReAllocateMemory, 80);
OXA_SLOT_ASSERT(FreeMemory, 81);
OXA_SLOT_ASSERT(ArcAllocateMemory, 82);
OXA_SLOT_ASSERT(ArcFreeMemory, 83);
OXA_SLOT_ASSERT(UnregisterCopy, 84);
OXA_SLOT_ASSERT(GetMemorySize, 85);
OXA_SLOT_ASSERT(DynamicLoadLibrary, 86);
OXA_SLOT_ASSERT(DynamicGetProcAddress, 87);
OXA_SLOT_ASSERT(GetHandlesCount, 88);
OXA_SLOT_ASSERT(DynamicFreeLibrary, 89);
OXA_SLOT_ASSERT(IsOurHandle, 90);
OXA_SLOT_ASSERT(ArcReAllocateMemory, 91);
#ifdef __cplusplus
static_assert(sizeof(TEngineFunctions) == OXA_SERVICE_SLOTS * sizeof(void*));
#else
_Static_assert(sizeof(TEngineFunctions) == OXA_SERVICE_SLOTS * sizeof(void*), "92 slots");
#endif
#undef OXA_SLOT_ASSERT

#endif
