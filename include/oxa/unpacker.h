/* The exports of oxaunp1.so, the archive and installer unpacker.
 * One calling convention on x86-64 (the System V ABI); callers bind by name.
 *
 * Every container format is a family of four exports P_Open, P_GetFirst, P_GetNext and
 * P_Close, where P is one of ACE, ARJ, CABIS, CABMS, CHM, ISO, OLE, RAR, WISE, ZIP, ZIP7.
 * Wide text is UTF-16 (char16_t); handles and buffer pointers are 8 bytes. */
#ifndef OXA_UNPACKER_H
#define OXA_UNPACKER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
typedef char16_t oxa_wchar;
#else
typedef uint16_t oxa_wchar;
#endif

/* An open container; 0 means the container could not be opened. */
typedef uintptr_t OxaUnpHandle;

/* Results of P_GetFirst and P_GetNext. The walk goes on after OXA_UNP_ITEM, OXA_UNP_SKIPPED
 * and an item that was not delivered (-2, 1..5). The 7-Zip family also answers its decoding
 * results 1 (unsupported method), 2 (data error) and 3 (CRC error), -2 for an enciphered
 * item that fails (wrong or missing password), and 4 for an item over the item-size bound.
 * OXA_UNP_SKIPPED is only for an item with nothing to scan (a folder, an empty file, a
 * stream without content); an item with content that could not be handed out (its temporary
 * file could not be made or written, a limit of the container refused it) is
 * OXA_UNP_NOT_DELIVERED.
 * A damaged item whose decoder produced bytes is answered twice: first OXA_UNP_ITEM with
 * those bytes, then, on the next call and under the same name, its failure code. */
enum {
    OXA_UNP_ITEM = 0,        /* an item is ready */
    OXA_UNP_END = -1,        /* no more items */
    OXA_UNP_ENCIPHERED = -2, /* an enciphered item that cannot be decoded */
    OXA_UNP_SKIPPED = -3,    /* nothing to scan in this item; the walk goes on */
    OXA_UNP_BAD_HANDLE = -4, /* unknown handle, null buffer or size pointer, damaged container */
    OXA_UNP_UNSUPPORTED = 1,
    OXA_UNP_DATA_ERROR = 2,
    OXA_UNP_CRC_ERROR = 3,
    OXA_UNP_TOO_LARGE = 4,    /* an item over the caller's item-size bound, not delivered */
    OXA_UNP_NOT_DELIVERED = 5 /* no temporary file or a container limit: not delivered */
};

/* Sizes of the caller's item-name and temporary-path buffers, in UTF-16 units. */
enum { OXA_UNP_NAME_CHARS = 2048, OXA_UNP_PATH_CHARS = 2048 };

/* The engine's memory callbacks, in MemInit's order. ctx is the engine handle whose memory
 * is meant (-1: none). Allocators answer 0 on success. `owns` is tested on its low byte. */
typedef int32_t (*OxaUnpAllocate)(int32_t ctx, void** block, uint32_t size);
typedef int32_t (*OxaUnpReallocate)(int32_t ctx, void** block, uint32_t size);
typedef void (*OxaUnpRelease)(int32_t ctx, void* block);
typedef int32_t (*OxaUnpOwns)(int32_t ctx, void* block);

/* Stores the seven callbacks (each may be null); always 0. */
int32_t MemInit(OxaUnpAllocate allocate, OxaUnpReallocate reallocate, OxaUnpRelease release,
                OxaUnpOwns owns, OxaUnpAllocate itemAllocate, OxaUnpReallocate itemReallocate,
                OxaUnpRelease itemRelease);

/* Sets the folder of the item temporary files (at most 2,559 units; a longer one is
 * refused and the folder is left unchanged); always 0. */
int32_t Init(const oxa_wchar* folder);

/* Watches the caller's break byte for the containers opened with this ctx (0..255): while it is
 * non-zero, a running decoder stops at its next poll and its item is not delivered. A null
 * flag stops watching; the byte must stay valid until then. Always 0. */
int32_t SetBreakFlag(int32_t ctx, const volatile uint8_t* flag);

/* What one scan request may spend on decoding, shared by the caller with every container opened
 * for a ctx while the request runs: the decoders add every byte they produce, kept or thrown
 * away, to decodedBytes and stop at their next poll once it passes maxDecodedBytes (0: no bound)
 * or the steady clock (CLOCK_MONOTONIC, in nanoseconds) passes deadline (0: none). The first
 * bound met is recorded in refusal, and every later poll for the ctx stops as well. The
 * unpacker writes decodedBytes and refusal with atomic operations. */
enum { OXA_UNP_REQUEST_OPEN = 0, OXA_UNP_REQUEST_BYTES = 1, OXA_UNP_REQUEST_TIME = 2 };
typedef struct OxaUnpRequestBudget {
    uint64_t maxDecodedBytes;
    int64_t deadline;
    uint64_t decodedBytes;
    int32_t refusal;
    int32_t reserved;
} OxaUnpRequestBudget;

/* Shares the request budget of the containers opened with this ctx (0..255); null stops
 * sharing. The record must stay valid until then. Always 0. */
int32_t SetRequestBudget(int32_t ctx, OxaUnpRequestBudget* budget);

/* Why the last P_GetFirst or P_GetNext answer on this open handle was not an item: one line
 * naming the field, offset and value where the reader could say ("" when it was an item or
 * the reader gave no reason). Copies at most capacity - 1 bytes and a terminator into text
 * (text may be null to ask the length); answers the full length, or -4 for an unknown
 * handle. For tools and logs: the walk's rule is decided by the codes alone. */
int32_t GetDiagnostic(OxaUnpHandle handle, char* text, int32_t capacity);

/* One tar header block. The engine hands isTar this many bytes of an object's head; the
 * probe's syntax rule needs only the first 256 of them, its checksum rule all of them. */
enum { OXA_TAR_HEADER_SIZE = 512 };

/* 1 when the buffer starts with a tar header, else 0. */
int32_t isTar(const void* buffer, uint32_t length);

/* 1 when the buffer holds a Wise installer header; *offset is the candidate stub length and
 * is corrected on success. */
int32_t isWise(const void* buffer, uint32_t length, uint32_t fileSize, uint32_t* offset);

/* Removes the macros of an OLE2 document (a file: sourceSize 0 and source its UTF-16 name; or
 * the caller's memory image, written in place). All or nothing: 0 the macros were removed;
 * 1 there were none, nothing written; 2 a needed write was not safe (a shared or damaged
 * chain), nothing written; -3 memory ran out; -4 not a compound document, or the file cannot
 * be opened, is read-only or could not be written: nothing changed. pattern: the fill, or null
 * for zeros. */
int32_t OLE_Clear(int32_t ctx, const void* source, int32_t sourceSize, const char* pattern,
                  int32_t startOffset, int32_t maxItemSize);

/* The family operations. sourceSize 0: source is a zero-terminated UTF-16 file name;
 * otherwise source is a memory image of sourceSize bytes. An item arrives in *buffer
 * (*size > 0, owned by the family until the next call or close) or as a temporary file whose
 * name is in tempPath (*size == 0), which the caller deletes. */
typedef OxaUnpHandle (*OxaUnpOpen)(int32_t ctx, const void* source, int32_t sourceSize,
                                   const char* password, int32_t startOffset, int32_t maxItemSize);
typedef int32_t (*OxaUnpGetItem)(OxaUnpHandle handle, oxa_wchar* itemName, oxa_wchar* tempPath,
                                 void** buffer, int32_t* size, void* extra);
typedef int32_t (*OxaUnpClose)(OxaUnpHandle handle);

#define OXA_UNP_DECLARE_FAMILY(P)                                                                  \
    OxaUnpHandle P##_Open(int32_t ctx, const void* source, int32_t sourceSize,                     \
                          const char* password, int32_t startOffset, int32_t maxItemSize);         \
    int32_t P##_GetFirst(OxaUnpHandle handle, oxa_wchar* itemName, oxa_wchar* tempPath,            \
                         void** buffer, int32_t* size, void* extra);                               \
    int32_t P##_GetNext(OxaUnpHandle handle, oxa_wchar* itemName, oxa_wchar* tempPath,             \
                        void** buffer, int32_t* size, void* extra);                                \
    int32_t P##_Close(OxaUnpHandle handle);

OXA_UNP_DECLARE_FAMILY(ACE)
OXA_UNP_DECLARE_FAMILY(ARJ)
OXA_UNP_DECLARE_FAMILY(CABIS)
OXA_UNP_DECLARE_FAMILY(CABMS)
OXA_UNP_DECLARE_FAMILY(CHM)
OXA_UNP_DECLARE_FAMILY(ISO)
OXA_UNP_DECLARE_FAMILY(OLE)
OXA_UNP_DECLARE_FAMILY(RAR)
OXA_UNP_DECLARE_FAMILY(WISE)
OXA_UNP_DECLARE_FAMILY(ZIP)
OXA_UNP_DECLARE_FAMILY(ZIP7)

#ifdef __cplusplus
}
static_assert(sizeof(OxaUnpRequestBudget) == 32 && offsetof(OxaUnpRequestBudget, deadline) == 8 &&
              offsetof(OxaUnpRequestBudget, decodedBytes) == 16 &&
              offsetof(OxaUnpRequestBudget, refusal) == 24);
#endif

#endif
