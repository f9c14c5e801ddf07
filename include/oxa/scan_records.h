/* The records that the engine shares in memory with the outside module libraries: the scan
 * object, the work record, the text work block and the per-handle control block.
 *
 * Layout rules (x86-64):
 *   - every record is packed (byte-aligned); fields are in the order and of the widths the
 *     engine and the module libraries agree on, areas the engine does not interpret included;
 *   - a field that holds an address (FileHandle, the Lines references) is 8 bytes wide; every
 *     offset after it is pinned below with static_assert;
 *   - multi-byte fields sit at odd offsets: read and write them through the Load/Store
 *     accessors (memcpy), never through a reference or a pointer to the field. */
#ifndef OXA_SCAN_RECORDS_H
#define OXA_SCAN_RECORDS_H

#include "oxa/engine.h" /* OXA_VIRUS_NAME_SIZE: VirusName, 8-bit text with the zero */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstring>
extern "C" {
#else
#include <assert.h>
#include <uchar.h>
#endif

enum {
    OXA_WINDOW_SIZE = 65536,      /* every object and work window */
    OXA_NAME_CHARS = 4096,        /* FileName and DisplayName, UTF-16 units with the zero */
    OXA_TEXT_LINES = 500,         /* TTextWork.Lines and LineStart */
    OXA_TEXT_FLAT_SIZE = 65536,   /* TTextWork.FlatText */
    OXA_SECTION_HEADER_SIZE = 40, /* one entry of TScanWork.SectionTable */
    OXA_SECTION_TABLE_ENTRIES = 180,
    OXA_LOCK_SIZE = 40, /* THandleControl.Lock: the width of one pthread_mutex_t on x86-64 */
};

#pragma pack(push, 1)

/* One object to scan: the file or buffer given to the engine, a container item or an
 * unpacked layer. */
typedef struct TScanObject {
    uint8_t VMode;                        /* 0 check, 1 cure, 2 delete */
    uint8_t InMemory;                     /* 1: FileHandle is the block's address */
    char16_t FileName[OXA_NAME_CHARS];    /* zero-terminated path of a file object */
    char16_t DisplayName[OXA_NAME_CHARS]; /* display name of an inner object */
    void* FileHandle;                     /* descriptor (as a pointer-width value) or address */
    int64_t FileSize;
    uint8_t Area0[8];
    uint8_t Opened;
    uint8_t ObjectWindow1[OXA_WINDOW_SIZE]; /* the object's head comes first */
    uint8_t ObjectWindow2[OXA_WINDOW_SIZE]; /* contiguous with ObjectWindow1 */
    int32_t HeadLength;                     /* bytes valid from ObjectWindow1 on */
    int32_t Window2Length;
    uint8_t Area1[12];
    uint8_t ObjectWindow3[OXA_WINDOW_SIZE];
    uint8_t ObjectWindow4[OXA_WINDOW_SIZE];
    uint8_t Area2[21];
    uint8_t IsPE;
    uint8_t IsPE64;
    uint8_t NoWin32Scan;
    uint8_t Area3[1];
    uint8_t IsScript;
    uint8_t IsOLE2;
    uint8_t IsDOS;
    uint8_t Area4[2];
    uint8_t NoDOSScan;
    int32_t ArchType;   /* container type code, 0 none */
    int32_t ArchOffset; /* start of the container inside the object */
    uint8_t Detection;  /* 0 clean, 1 suspicious, 2 infected */
    uint8_t Cured;
    uint8_t Curable;
    char VirusName[OXA_VIRUS_NAME_SIZE];
    int32_t ObjectsScanned; /* counted in the handle's top instance only */
    uint8_t ContainerScanned;
} TScanObject;

/* The work record that goes with a scan object. */
typedef struct TScanWork {
    uint8_t WorkWindow1[OXA_WINDOW_SIZE];
    uint8_t WorkWindow2[OXA_WINDOW_SIZE];
    uint8_t WorkWindow3[OXA_WINDOW_SIZE]; /* section bytes */
    uint8_t WorkWindow4[OXA_WINDOW_SIZE];
    uint8_t Area0[1024];
    uint8_t WiseWindow[7168]; /* bytes for the Wise installer probe */
    uint8_t Area1[8];
    uint32_t Window1Length;
    uint32_t ChecksumSpan;
    uint8_t Area2[8];
    uint32_t HeadSkip;
    uint32_t PackerCode; /* 1 ASPACK .. 8 UPX, 0 not packed */
    int32_t WiseOffset;
    uint8_t PEHeaders[264]; /* signature, file header, 64-bit optional header */
    uint8_t SectionTable[OXA_SECTION_TABLE_ENTRIES * OXA_SECTION_HEADER_SIZE];
    uint8_t Area3[6591];
} TScanWork;

/* The text normalisation buffers of one handle. Each Lines entry addresses the first byte of
 * a line whose signed 32-bit length lies in the four bytes before it. */
typedef struct TTextWork {
    uint8_t* Lines[OXA_TEXT_LINES];
    int32_t LineStart[OXA_TEXT_LINES];
    uint8_t FlatText[OXA_TEXT_FLAT_SIZE];
    int32_t LineCount;
    int32_t FlatLength;
} TTextWork;

/* Per-handle control block. Lock keeps the width of the x86-64 critical section so that the
 * offsets stay as agreed, but nothing reads or writes it: at its odd offset no lock object may
 * be placed, so the engine keeps each handle's re-entrant lock in its own handle table. */
typedef struct THandleControl {
    uint8_t BreakFlag; /* non-zero asks every scan loop to stop */
    uint8_t Lock[OXA_LOCK_SIZE];
} THandleControl;

#pragma pack(pop)

/* Offsets inside PEHeaders (signature 4, file header 20, optional header from 24). */
enum {
    OXA_PE_NUMBER_OF_SECTIONS = 4 + 2,
    OXA_PE_ADDRESS_OF_ENTRY_POINT = 24 + 16,
    /* inside one section header */
    OXA_SECTION_VIRTUAL_SIZE = 8,
    OXA_SECTION_VIRTUAL_ADDRESS = 12,
    OXA_SECTION_SIZE_OF_RAW_DATA = 16,
};

#ifdef __cplusplus
} /* extern "C" */
#define OXA_RECORD_ASSERT(cond) static_assert(cond, #cond)
#else
#define OXA_RECORD_ASSERT(cond) _Static_assert(cond, #cond)
#endif

OXA_RECORD_ASSERT(sizeof(void*) == 8);
OXA_RECORD_ASSERT(offsetof(TScanObject, InMemory) == 1);
OXA_RECORD_ASSERT(offsetof(TScanObject, FileName) == 2);
OXA_RECORD_ASSERT(offsetof(TScanObject, DisplayName) == 8194);
OXA_RECORD_ASSERT(offsetof(TScanObject, FileHandle) == 16386);
OXA_RECORD_ASSERT(offsetof(TScanObject, FileSize) == 16394);
OXA_RECORD_ASSERT(offsetof(TScanObject, Opened) == 16410);
OXA_RECORD_ASSERT(offsetof(TScanObject, ObjectWindow1) == 16411);
OXA_RECORD_ASSERT(offsetof(TScanObject, ObjectWindow2) == 81947);
OXA_RECORD_ASSERT(offsetof(TScanObject, HeadLength) == 147483);
OXA_RECORD_ASSERT(offsetof(TScanObject, Window2Length) == 147487);
OXA_RECORD_ASSERT(offsetof(TScanObject, ObjectWindow3) == 147503);
OXA_RECORD_ASSERT(offsetof(TScanObject, ObjectWindow4) == 213039);
OXA_RECORD_ASSERT(offsetof(TScanObject, IsPE) == 278596);
OXA_RECORD_ASSERT(offsetof(TScanObject, IsPE64) == 278597);
OXA_RECORD_ASSERT(offsetof(TScanObject, NoWin32Scan) == 278598);
OXA_RECORD_ASSERT(offsetof(TScanObject, IsScript) == 278600);
OXA_RECORD_ASSERT(offsetof(TScanObject, IsOLE2) == 278601);
OXA_RECORD_ASSERT(offsetof(TScanObject, IsDOS) == 278602);
OXA_RECORD_ASSERT(offsetof(TScanObject, NoDOSScan) == 278605);
OXA_RECORD_ASSERT(offsetof(TScanObject, ArchType) == 278606);
OXA_RECORD_ASSERT(offsetof(TScanObject, ArchOffset) == 278610);
OXA_RECORD_ASSERT(offsetof(TScanObject, Detection) == 278614);
OXA_RECORD_ASSERT(offsetof(TScanObject, Cured) == 278615);
OXA_RECORD_ASSERT(offsetof(TScanObject, Curable) == 278616);
OXA_RECORD_ASSERT(offsetof(TScanObject, VirusName) == 278617);
OXA_RECORD_ASSERT(offsetof(TScanObject, ObjectsScanned) == 278681);
OXA_RECORD_ASSERT(offsetof(TScanObject, ContainerScanned) == 278685);
OXA_RECORD_ASSERT(sizeof(TScanObject) == 278686); /* 278,682 with a 4-byte FileHandle */

OXA_RECORD_ASSERT(offsetof(TScanWork, WorkWindow2) == 65536);
OXA_RECORD_ASSERT(offsetof(TScanWork, WorkWindow3) == 131072);
OXA_RECORD_ASSERT(offsetof(TScanWork, WorkWindow4) == 196608);
OXA_RECORD_ASSERT(offsetof(TScanWork, WiseWindow) == 263168);
OXA_RECORD_ASSERT(offsetof(TScanWork, Window1Length) == 270344);
OXA_RECORD_ASSERT(offsetof(TScanWork, ChecksumSpan) == 270348);
OXA_RECORD_ASSERT(offsetof(TScanWork, HeadSkip) == 270360);
OXA_RECORD_ASSERT(offsetof(TScanWork, PackerCode) == 270364);
OXA_RECORD_ASSERT(offsetof(TScanWork, WiseOffset) == 270368);
OXA_RECORD_ASSERT(offsetof(TScanWork, PEHeaders) == 270372);
OXA_RECORD_ASSERT(offsetof(TScanWork, SectionTable) == 270636);
OXA_RECORD_ASSERT(offsetof(TScanWork, Area3) == 277836);
OXA_RECORD_ASSERT(sizeof(TScanWork) == 284427); /* no address fields: unchanged */

OXA_RECORD_ASSERT(offsetof(TTextWork, LineStart) == 4000);
OXA_RECORD_ASSERT(offsetof(TTextWork, FlatText) == 6000);
OXA_RECORD_ASSERT(offsetof(TTextWork, LineCount) == 71536);
OXA_RECORD_ASSERT(offsetof(TTextWork, FlatLength) == 71540);
OXA_RECORD_ASSERT(sizeof(TTextWork) == 71544); /* 69,544 with 4-byte line references */

OXA_RECORD_ASSERT(offsetof(THandleControl, Lock) == 1);
OXA_RECORD_ASSERT(sizeof(THandleControl) == 41); /* 25 with the 32-bit critical section */

#undef OXA_RECORD_ASSERT

#ifdef __cplusplus
namespace oxa::records {

// Unaligned, aliasing-safe access to a packed field at a byte address.
template <class T> inline T Load(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T> inline void Store(void* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// GetField(record) / SetField(record, value) for every multi-byte scalar field.
#define OXA_PACKED_FIELD(Record, Field)                                                            \
    inline decltype(Record::Field) Get##Field(const Record& record) {                              \
        return Load<decltype(Record::Field)>(reinterpret_cast<const unsigned char*>(&record) +     \
                                             offsetof(Record, Field));                             \
    }                                                                                              \
    inline void Set##Field(Record& record, decltype(Record::Field) value) {                        \
        Store(reinterpret_cast<unsigned char*>(&record) + offsetof(Record, Field), value);         \
    }

OXA_PACKED_FIELD(TScanObject, FileHandle)
OXA_PACKED_FIELD(TScanObject, FileSize)
OXA_PACKED_FIELD(TScanObject, HeadLength)
OXA_PACKED_FIELD(TScanObject, Window2Length)
OXA_PACKED_FIELD(TScanObject, ArchType)
OXA_PACKED_FIELD(TScanObject, ArchOffset)
OXA_PACKED_FIELD(TScanObject, ObjectsScanned)
OXA_PACKED_FIELD(TScanWork, Window1Length)
OXA_PACKED_FIELD(TScanWork, ChecksumSpan)
OXA_PACKED_FIELD(TScanWork, HeadSkip)
OXA_PACKED_FIELD(TScanWork, PackerCode)
OXA_PACKED_FIELD(TScanWork, WiseOffset)
OXA_PACKED_FIELD(TTextWork, LineCount)
OXA_PACKED_FIELD(TTextWork, FlatLength)
// The client's scan options (oxa/engine.h), packed as well.
OXA_PACKED_FIELD(TScanOptions, ArchiveTypes)
OXA_PACKED_FIELD(TScanOptions, InstallerTypes)
OXA_PACKED_FIELD(TScanOptions, ContainerTypes)
OXA_PACKED_FIELD(TScanOptions, Flags)
#undef OXA_PACKED_FIELD

// Address of the packed field `Field` of `record` as a byte pointer, for handing a field's
// address to a C function that writes it with memcpy-safe code.
#define OXA_FIELD_ADDRESS(record, Record, Field)                                                   \
    (reinterpret_cast<unsigned char*>(&(record)) + offsetof(Record, Field))

// Elements of the array fields of scalars.
inline uint8_t* GetLine(const TTextWork& work, int index) {
    return Load<uint8_t*>(reinterpret_cast<const unsigned char*>(&work) +
                          offsetof(TTextWork, Lines) + sizeof(uint8_t*) * index);
}
inline void SetLine(TTextWork& work, int index, uint8_t* line) {
    Store(reinterpret_cast<unsigned char*>(&work) + offsetof(TTextWork, Lines) +
              sizeof(uint8_t*) * index,
          line);
}
inline int32_t GetLineStart(const TTextWork& work, int index) {
    return Load<int32_t>(reinterpret_cast<const unsigned char*>(&work) +
                         offsetof(TTextWork, LineStart) + sizeof(int32_t) * index);
}
inline void SetLineStart(TTextWork& work, int index, int32_t start) {
    Store(reinterpret_cast<unsigned char*>(&work) + offsetof(TTextWork, LineStart) +
              sizeof(int32_t) * index,
          start);
}

} // namespace oxa::records
#endif

#endif
