// Our declarations of the 7-Zip format library's binary interface, written from its public
// interface documentation (Debian ships no headers). They match 7-Zip 23 and later built
// for Linux, whose IUnknown has no virtual destructor: the three IUnknown methods open
// every vtable, and each derived interface appends its methods in declaration order.
// The library reports this layout through GetModuleProp (interface type 0); Library::Load
// refuses any other, since a wrong guess would call the wrong vtable slots.
//
// HRESULT is 32 bits; BSTR is a wchar_t string (4-byte units on Linux) allocated by the
// library's own SysAllocString and released by its VariantClear / SysFreeString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace oxa::unp::sevenzip {

using HRESULT = int32_t;
using PROPID = uint32_t;
using BSTR = wchar_t*;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// STG_E_SEEKERROR
inline constexpr HRESULT E_SEEK = static_cast<HRESULT>(0x80030019u);

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const Guid& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};
static_assert(sizeof(Guid) == 16);

// Interface ids: {23170F69-40C1-278A-0000-000g00ii0000}, g the group, ii the interface.
constexpr Guid InterfaceId(uint8_t group, uint8_t id) {
    return {0x23170F69, 0x40C1, 0x278A, {0, 0, 0, group, 0, id, 0, 0}};
}
inline constexpr Guid kIUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIProgress = InterfaceId(0x00, 0x05);
inline constexpr Guid kISequentialInStream = InterfaceId(0x03, 0x01);
inline constexpr Guid kISequentialOutStream = InterfaceId(0x03, 0x02);
inline constexpr Guid kIInStream = InterfaceId(0x03, 0x03);
inline constexpr Guid kIStreamGetSize = InterfaceId(0x03, 0x06);
inline constexpr Guid kICryptoGetTextPassword = InterfaceId(0x05, 0x10);
inline constexpr Guid kIArchiveOpenCallback = InterfaceId(0x06, 0x10);
inline constexpr Guid kIArchiveExtractCallback = InterfaceId(0x06, 0x20);
inline constexpr Guid kISetProperties = InterfaceId(0x06, 0x03);
inline constexpr Guid kIInArchive = InterfaceId(0x06, 0x60);

// Handler class ids: {23170F69-40C1-278A-1000-000110ff0000}, ff the format id.
constexpr Guid HandlerClassId(uint8_t formatId) {
    return {0x23170F69, 0x40C1, 0x278A, {0x10, 0, 0, 0x01, 0x10, formatId, 0, 0}};
}

// Variant types used here.
enum : uint16_t {
    VT_EMPTY = 0,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_UI8 = 21,
    VT_UINT = 23,
    VT_FILETIME = 64,
};

struct PropVariant {
    uint16_t vt = VT_EMPTY;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint16_t reserved3 = 0;
    union {
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
        int16_t boolValue; // VARIANT_BOOL: -1 true, 0 false
        BSTR bstr;
        void* pointer;
        uint64_t spare[2]; // room for the widest member of the Windows layout
    };
};
static_assert(sizeof(PropVariant) == 24);
static_assert(offsetof(PropVariant, u64) == 8);

// Item property ids.
enum : PROPID {
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidEncrypted = 15,
    kpidBlock = 27,
};

// GetModuleProp ids and the interface type this declaration file matches.
enum : PROPID { kModuleInterfaceType = 0, kModuleVersion = 1 };
inline constexpr uint32_t kInterfaceNoVirtualDestructor = 0;

// Extraction modes and operation results.
enum : int32_t { kExtract = 0, kTest = 1, kSkip = 2 };
enum : int32_t {
    kOpOk = 0,
    kOpUnsupportedMethod = 1,
    kOpDataError = 2,
    kOpCrcError = 3,
    kOpUnavailable = 4,
    kOpUnexpectedEnd = 5,
    kOpDataAfterEnd = 6,
    kOpIsNotArc = 7,
    kOpHeadersError = 8,
    kOpWrongPassword = 9,
};

// Seek origins.
enum : uint32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

struct IUnknown {
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    ~IUnknown() = default; // no virtual destructor in the library's layout
};

struct ISequentialInStream : IUnknown {
    virtual HRESULT Read(void* data, uint32_t size, uint32_t* processed) = 0;

  protected:
    ~ISequentialInStream() = default;
};

struct IInStream : ISequentialInStream {
    virtual HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;

  protected:
    ~IInStream() = default;
};

struct IStreamGetSize : IUnknown {
    virtual HRESULT GetSize(uint64_t* size) = 0;

  protected:
    ~IStreamGetSize() = default;
};

struct ISequentialOutStream : IUnknown {
    virtual HRESULT Write(const void* data, uint32_t size, uint32_t* processed) = 0;

  protected:
    ~ISequentialOutStream() = default;
};

struct IProgress : IUnknown {
    virtual HRESULT SetTotal(uint64_t total) = 0;
    virtual HRESULT SetCompleted(const uint64_t* completed) = 0;

  protected:
    ~IProgress() = default;
};

struct IArchiveOpenCallback : IUnknown {
    virtual HRESULT SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
    virtual HRESULT SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;

  protected:
    ~IArchiveOpenCallback() = default;
};

struct IArchiveExtractCallback : IProgress {
    virtual HRESULT GetStream(uint32_t index, ISequentialOutStream** stream, int32_t mode) = 0;
    virtual HRESULT PrepareOperation(int32_t mode) = 0;
    virtual HRESULT SetOperationResult(int32_t result) = 0;

  protected:
    ~IArchiveExtractCallback() = default;
};

struct ICryptoGetTextPassword : IUnknown {
    virtual HRESULT CryptoGetTextPassword(BSTR* password) = 0;

  protected:
    ~ICryptoGetTextPassword() = default;
};

struct IInArchive : IUnknown {
    virtual HRESULT Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                         IArchiveOpenCallback* callback) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(uint32_t* count) = 0;
    virtual HRESULT GetProperty(uint32_t index, PROPID id, PropVariant* value) = 0;
    virtual HRESULT Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                            IArchiveExtractCallback* callback) = 0;
    virtual HRESULT GetArchiveProperty(PROPID id, PropVariant* value) = 0;
    virtual HRESULT GetNumberOfProperties(uint32_t* count) = 0;
    virtual HRESULT GetPropertyInfo(uint32_t index, BSTR* name, PROPID* id, uint16_t* type) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(uint32_t* count) = 0;
    virtual HRESULT GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* id,
                                           uint16_t* type) = 0;

  protected:
    ~IInArchive() = default;
};

struct ISetProperties : IUnknown {
    virtual HRESULT SetProperties(const wchar_t* const* names, const PropVariant* values,
                                  uint32_t count) = 0;

  protected:
    ~ISetProperties() = default;
};

// The library's C exports.
using CreateObjectFn = HRESULT (*)(const Guid* classId, const Guid* iid, void** out);
using GetModulePropFn = HRESULT (*)(PROPID id, PropVariant* value);
using VariantClearFn = HRESULT (*)(PropVariant* value);
using SysAllocStringFn = BSTR (*)(const wchar_t* text);
using SysFreeStringFn = void (*)(BSTR text);

} // namespace oxa::unp::sevenzip
