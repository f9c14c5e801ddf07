/* The public boundary of oxamotor.so, the scanning engine: the records, callback types,
 * result and action codes and the eight exports that the engine, the client units and the
 * tools share. Callers bind the exports by name.
 *
 * Records are packed and their layout is fixed by the static assertions at the end; read and
 * write their fields by value (or memcpy), never through a reference or pointer to a packed
 * member. On x86-64 every value that holds an address is 8 bytes wide;
 * everything else keeps its 32-bit width. Wide text is UTF-16 in char16_t. */
#ifndef OXA_ENGINE_H
#define OXA_ENGINE_H

#include <stddef.h>
#include <stdint.h>
#ifdef __cplusplus
#include <cstdint>
#else
#include <assert.h>
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Engine handles are 1..OXA_MAX_HANDLES; 0 is a failed AVEInit. */
enum { OXA_MAX_HANDLES = 64 };

/* Longest file name AVEScanFile accepts, in UTF-16 units without the terminating zero. */
enum { OXA_MAX_SCAN_NAME = 4095 };

/* The caller's detection-name buffer: at most 63 characters and a terminating zero. */
enum { OXA_VIRUS_NAME_SIZE = 64 };

/* Longest inner-object display name handed to TItemCallback, in UTF-16 units. */
enum { OXA_MAX_ITEM_NAME = 4096 };

/* The version AVEInit reports; shown as "0.1.0.16". */
enum { OXA_ENGINE_VERSION = 0x00010010 };

/* Results of AVEScanFile and AVEScanMemory. */
enum {
    OXA_SCAN_FAILED = -1,     /* empty file, or an error caught during the scan */
    OXA_SCAN_BAD_HANDLE = -2, /* handle outside 1..64 */
    OXA_SCAN_HANDLE_NOT_IN_USE = -3,
    OXA_SCAN_NAME_TOO_LONG = -4, /* AVEScanFile only */
    OXA_SCAN_CANNOT_OPEN = -5,   /* the object cannot be opened or classified */
    OXA_SCAN_CLEAN = 0,
    OXA_SCAN_SUSPICIOUS = 1,
    OXA_SCAN_INFECTED = 2
};

/* Results of AVEUnLoad. */
enum { OXA_UNLOAD_DONE = 0, OXA_UNLOAD_BAD_HANDLE = -2, OXA_UNLOAD_NOT_IN_USE = -3 };

/* The action argument of AVEScanFile. */
enum { OXA_ACTION_CHECK = 0, OXA_ACTION_CURE = 1, OXA_ACTION_DELETE = 2 };

/* TScanResult.CureState, set for results 1 and 2. */
enum { OXA_CURE_NONE = 0, OXA_CURE_AVAILABLE = 1, OXA_CURE_UNAVAILABLE = 2 };

/* TScanResult.ActionState. The engine sets 1 and 2; the front ends add 3 and 4. */
enum {
    OXA_ACTION_STATE_NONE = 0,
    OXA_ACTION_STATE_CURED = 1,
    OXA_ACTION_STATE_DELETED = 2,
    OXA_ACTION_STATE_DELETE_AT_REBOOT = 3,
    OXA_ACTION_STATE_QUARANTINED = 4
};

/* The root argument of TRegistryCallback. */
enum {
    OXA_HIVE_CLASSES_ROOT = 1,
    OXA_HIVE_CURRENT_USER = 2,
    OXA_HIVE_LOCAL_MACHINE = 3,
    OXA_HIVE_USERS = 4,
    OXA_HIVE_CURRENT_CONFIG = 5
};

/* A TItemCallback result that stops the walk through the container. */
enum { OXA_ITEM_CALLBACK_BREAK = -1 };

/* The result TItemCallback receives for an inner object (or a container's remaining items)
 * that was not scanned; the reason ("not scanned: enciphered", "not scanned: nesting limit",
 * ...) comes in place of the detection name. Never 0: not scanned is not clean. */
enum { OXA_ITEM_NOT_SCANNED = -6 };

/* TScanOptions bit sets (only their low 32 bits are tested). ArchiveTypes: bit (t-1) for
 * archive type code t, 1..19 (16..19: xz, zstd, compress, lzma). */
enum { OXA_INSTALLER_NSIS = 1 << 0, OXA_INSTALLER_WISE = 1 << 1 };
enum {
    OXA_CONTAINER_OLE2_ITEMS = 1 << 0,
    OXA_CONTAINER_CHM = 1 << 1,
    OXA_CONTAINER_EMBEDDED_EXE = 1 << 2
};
enum { OXA_FLAG_CONTAINER_KIND_IN_NAMES = 1 << 0 };

#pragma pack(push, 1)

/* Filled by AVEInit. */
typedef struct TEngineInfo {
    uint32_t Version;    /* OXA_ENGINE_VERSION */
    int32_t RecordCount; /* detection records loaded */
} TEngineInfo;

/* Filled by AVEScanFile (cleared first). */
typedef struct TScanResult {
    int32_t ObjectsScanned;   /* the object, each unpacked layer and each container item */
    int32_t Reserved;         /* never written */
    int32_t CureState;        /* OXA_CURE_* */
    int32_t ActionState;      /* OXA_ACTION_STATE_* */
    int32_t ContainerScanned; /* 1 when a container item was extracted */
} TScanResult;

/* Filled by the caller; the engine only reads it. */
typedef struct TScanOptions {
    uint8_t Reserved[8];
    int64_t ArchiveTypes;
    int64_t InstallerTypes; /* OXA_INSTALLER_* */
    int64_t ContainerTypes; /* OXA_CONTAINER_* */
    int32_t Flags;          /* OXA_FLAG_* */
} TScanOptions;

#pragma pack(pop)

/* Called after each extracted inner object: its display name (at most OXA_MAX_ITEM_NAME
 * units), its result 0..2 and its detection name ("" when clean), or OXA_ITEM_NOT_SCANNED
 * and the reason. OXA_ITEM_CALLBACK_BREAK stops the walk. */
typedef int32_t (*TItemCallback)(int32_t handle, const char16_t* itemName, int32_t result,
                                 const char* virusName);

/* Called once per matching registry record; valueName may be null; result is always 2. The
 * return value is not used. */
typedef int32_t (*TRegistryCallback)(int32_t handle, int32_t root, const char* keyName,
                                     const char* valueName, int32_t result, const char* virusName);

/* Called once per detection name with the caller's value; non-zero stops the list. */
typedef int32_t (*TVirListCallback)(void* user, const char* name);

/* The exports, as function-pointer types for binding by name ... */
typedef int32_t (*TAVEInit)(const char* enginePath, const char* basesPath, intptr_t reserved1,
                            TItemCallback itemCallback, TRegistryCallback registryCallback,
                            const char* reserved2, TEngineInfo* info);
typedef int32_t (*TAVESetOptions)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  int32_t);
typedef int32_t (*TAVEScanFile)(int32_t handle, const char16_t* fileName, int32_t action,
                                int32_t reserved, const TScanOptions* options, char* virusName,
                                TScanResult* result);
typedef int32_t (*TAVEScanMemory)(int32_t handle, const void* buffer, uint32_t size,
                                  int32_t reserved, const TScanOptions* options, char* virusName,
                                  TScanResult* result);
typedef int32_t (*TAVEScanRegistry)(int32_t handle, int32_t reserved);
typedef int32_t (*TAVEBreak)(int32_t handle);
typedef int32_t (*TAVEUnLoad)(int32_t handle);
typedef int32_t (*TAVEVirList)(void* user, TVirListCallback callback);

/* ... and as declarations for the engine itself.
 * AVEInit: enginePath and basesPath are folders (a closing separator is harmless);
 * reserved1 (callers pass 0) and reserved2 (callers pass the path of an "error.log") are not
 * read. Answers the new handle, or 0. */
int32_t AVEInit(const char* enginePath, const char* basesPath, intptr_t reserved1,
                TItemCallback itemCallback, TRegistryCallback registryCallback,
                const char* reserved2, TEngineInfo* info);
int32_t AVESetOptions(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
/* virusName: at least OXA_VIRUS_NAME_SIZE bytes. Answers an OXA_SCAN_* code. */
int32_t AVEScanFile(int32_t handle, const char16_t* fileName, int32_t action, int32_t reserved,
                    const TScanOptions* options, char* virusName, TScanResult* result);
int32_t AVEScanMemory(int32_t handle, const void* buffer, uint32_t size, int32_t reserved,
                      const TScanOptions* options, char* virusName, TScanResult* result);
int32_t AVEScanRegistry(int32_t handle, int32_t reserved);
int32_t AVEBreak(int32_t handle);
int32_t AVEUnLoad(int32_t handle); /* OXA_UNLOAD_* */
int32_t AVEVirList(void* user, TVirListCallback callback);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define OXA_ENGINE_STATIC_ASSERT static_assert
#else
#define OXA_ENGINE_STATIC_ASSERT _Static_assert
#endif
OXA_ENGINE_STATIC_ASSERT(sizeof(TEngineInfo) == 8, "TEngineInfo size");
OXA_ENGINE_STATIC_ASSERT(offsetof(TEngineInfo, Version) == 0, "TEngineInfo.Version");
OXA_ENGINE_STATIC_ASSERT(offsetof(TEngineInfo, RecordCount) == 4, "TEngineInfo.RecordCount");
OXA_ENGINE_STATIC_ASSERT(sizeof(TScanResult) == 20, "TScanResult size");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanResult, ObjectsScanned) == 0, "ObjectsScanned");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanResult, Reserved) == 4, "TScanResult.Reserved");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanResult, CureState) == 8, "CureState");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanResult, ActionState) == 12, "ActionState");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanResult, ContainerScanned) == 16, "ContainerScanned");
OXA_ENGINE_STATIC_ASSERT(sizeof(TScanOptions) == 36, "TScanOptions size");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanOptions, Reserved) == 0, "TScanOptions.Reserved");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanOptions, ArchiveTypes) == 8, "ArchiveTypes");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanOptions, InstallerTypes) == 16, "InstallerTypes");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanOptions, ContainerTypes) == 24, "ContainerTypes");
OXA_ENGINE_STATIC_ASSERT(offsetof(TScanOptions, Flags) == 32, "TScanOptions.Flags");
OXA_ENGINE_STATIC_ASSERT(sizeof(char16_t) == 2, "wide text is UTF-16");
OXA_ENGINE_STATIC_ASSERT(sizeof(void*) == 8 && sizeof(intptr_t) == 8, "x86-64 layout");
#undef OXA_ENGINE_STATIC_ASSERT

#endif
