// The exports of oxaunp1.so. The family exports are generated from families.def.
#include "core/break_flags.h"
#include "core/families.h"
#include "core/family_frame.h"
#include "core/handle_registry.h"
#include "core/limits.h"
#include "core/memory_hooks.h"
#include "core/probes.h"
#include "core/temp_names.h"
#include "ole2/macro_removal_write.h"
#include "wise/wise_probe.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using namespace oxa::unp;

extern "C" {

// Each row of core/families.def becomes four exports, named by pasting its prefix before _Open,
// _GetFirst, _GetNext and _Close. They pass the row's own Family record, so a handle opened by one
// family is refused by the exports of another. GetFirst and GetNext differ just in the flag that
// resets the index. No try block is needed, because the functions called are noexcept and catch
// for themselves.
#define OXA_UNP_FAMILY(prefix, tag, open, sniff)                                                   \
    __attribute__((visibility("default")))                                                         \
    OxaUnpHandle prefix##_Open(int32_t ctx, const void* source, int32_t sourceSize,                \
                               const char* password, int32_t startOffset, int32_t maxItemSize) {   \
        return FamilyOpen(k##prefix, ctx, source, sourceSize, password, startOffset, maxItemSize); \
    }                                                                                              \
    __attribute__((visibility("default")))                                                         \
    int32_t prefix##_GetFirst(OxaUnpHandle handle, oxa_wchar* itemName, oxa_wchar* tempPath,       \
                              void** buffer, int32_t* size, void*) {                               \
        return FamilyGetItem(k##prefix, true, handle, itemName, tempPath, buffer, size);           \
    }                                                                                              \
    __attribute__((visibility("default")))                                                         \
    int32_t prefix##_GetNext(OxaUnpHandle handle, oxa_wchar* itemName, oxa_wchar* tempPath,        \
                             void** buffer, int32_t* size, void*) {                                \
        return FamilyGetItem(k##prefix, false, handle, itemName, tempPath, buffer, size);          \
    }                                                                                              \
    __attribute__((visibility("default"))) int32_t prefix##_Close(OxaUnpHandle handle) {           \
        return FamilyClose(k##prefix, handle);                                                     \
    }
#include "core/families.def"
#undef OXA_UNP_FAMILY

__attribute__((visibility("default"))) int32_t
MemInit(OxaUnpAllocate allocate, OxaUnpReallocate reallocate, OxaUnpRelease release,
        OxaUnpOwns owns, OxaUnpAllocate itemAllocate, OxaUnpReallocate itemReallocate,
        OxaUnpRelease itemRelease) {
    try {
        // The braces fill the callback record by position, so the order must match its fields;
        // swapping allocate and itemAllocate would still compile, as both have one type.
        SetMemoryCallbacks(
            {allocate, reallocate, release, owns, itemAllocate, itemReallocate, itemRelease});
    } catch (...) {
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t Init(const oxa_wchar* folder) {
    try {
        if (folder == nullptr) return 0;
        std::size_t n = 0;
        // The scan stops after kTempFolderChars units even without a terminator, so a longer name
        // reaches SetTempFolder with n equal to that bound.
        while (n < kTempFolderChars && folder[n] != 0)
            ++n;
        (void)SetTempFolder({folder, n}); // too long: refused, the folder stays as it was
    } catch (...) {
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t SetBreakFlag(int32_t ctx,
                                                            const volatile uint8_t* flag) {
    // The flag belongs to ctx, not to a handle. MakeRequest looks it up while a container is being
    // opened, so it has to be set before the open that should obey it.
    WatchBreak(ctx, flag);
    return 0;
}

__attribute__((visibility("default"))) int32_t SetRequestBudget(int32_t ctx,
                                                                OxaUnpRequestBudget* budget) {
    // Containers opened later with the same ctx share this one budget: their limits hold the
    // pointer, not a copy.
    ShareRequestBudget(ctx, budget);
    return 0;
}

// Answers the full length of the diagnostic, not the part copied. With a 10-character text and
// capacity 4, three characters and a zero are written and 10 is returned, so a second call with
// capacity 11 gets all of it. A null text just asks for the length.
__attribute__((visibility("default"))) int32_t GetDiagnostic(OxaUnpHandle handle, char* text,
                                                             int32_t capacity) {
    try {
        const Slot* slot = FindSlot(handle);
        if (slot == nullptr) return OXA_UNP_BAD_HANDLE;
        const std::string& why = slot->diagnostic;
        if (text != nullptr && capacity > 0) {
            const std::size_t n = std::min(why.size(), static_cast<std::size_t>(capacity) - 1);
            std::copy_n(why.data(), n, text);
            text[n] = 0;
        }
        // Capped so that a huge length cannot turn negative and be read as an error code.
        return static_cast<int32_t>(std::min<std::size_t>(why.size(), INT32_MAX));
    } catch (...) {
        return OXA_UNP_BAD_HANDLE;
    }
}

__attribute__((visibility("default"))) int32_t isTar(const void* buffer, uint32_t length) {
    try {
        if (buffer == nullptr) return 0;
        return LooksLikeTar({static_cast<const std::byte*>(buffer), length}) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// offset is read as well as written: its value on entry goes to WiseStubLength, so the caller must
// set it first. It is replaced only on a match and keeps its old value when the answer is 0.
__attribute__((visibility("default"))) int32_t isWise(const void* buffer, uint32_t length,
                                                      uint32_t fileSize, uint32_t* offset) {
    try {
        if (buffer == nullptr || offset == nullptr) return 0;
        auto stub =
            WiseStubLength({static_cast<const std::byte*>(buffer), length}, fileSize, *offset);
        if (!stub) return 0;
        *offset = *stub;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Removes the macros of a compound document in place (ole2/macro_removal.h); the answers are
// those of ole2::ClearAnswer. maxItemSize plays no part: nothing is extracted.
__attribute__((visibility("default"))) int32_t OLE_Clear(int32_t, const void* source,
                                                         int32_t sourceSize, const char* pattern,
                                                         int32_t startOffset, int32_t) {
    try {
        if (source == nullptr || sourceSize < 0) return ole2::kClearCannotWrite;
        ole2::ClearSettings settings;
        // A null pattern keeps the default of ClearSettings; a given one is read up to kPathChars
        // bytes and cut there.
        if (pattern != nullptr) settings.pattern.assign(pattern, ::strnlen(pattern, kPathChars));
        const uint64_t offset = startOffset > 0 ? static_cast<uint64_t>(startOffset) : 0;
        if (sourceSize > 0) {
            // The caller's image is the document: the removal writes into it.
            const std::span image(static_cast<std::byte*>(const_cast<void*>(source)),
                                  static_cast<std::size_t>(sourceSize));
            // No copy is made, so the memory must be writable although source is declared const.
            return ole2::ClearMacrosInMemory(image, offset, settings).answer;
        }
        return ole2::ClearMacrosInFile(SourcePath(source), offset, settings).answer;
    } catch (const std::bad_alloc&) {
        // Running out of memory has its own answer; other exceptions share the one for a document
        // that cannot be written.
        return ole2::kClearNoMemory;
    } catch (...) {
        return ole2::kClearCannotWrite;
    }
}

} // extern "C"
