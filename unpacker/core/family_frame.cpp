/*
 * Turns the arguments of the exports into calls on a reader. FamilyOpen creates a Slot, has
 * MakeRequest build the OpenRequest, lets the family's open function make the container and
 * registers the slot, whose address is the handle. FamilyGetItem finds the slot again, asks its
 * container for the next index and lets Deliver pass on a buffer or a file path. Between calls the
 * slot keeps the running index, the last diagnostic and the buffer the caller may still be
 * reading, until FamilyClose takes it out of the registry.
 */
#include "core/family_frame.h"

#include "core/break_flags.h"
#include "core/limits.h"
#include "core/temp_names.h"
#include "core/thread_context.h"
#include "oxa/platform/file.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <cstring>

namespace oxa::unp {
namespace {

// Copies text into a caller's buffer of `capacity` units, cut to fit, always terminated.
void CopyOut(std::u16string_view text, oxa_wchar* out, std::size_t capacity) {
    // capacity must be at least 1, or the subtraction wraps. With capacity 4, "abcde" becomes
    // "abc" and a zero.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

std::u16string_view Bounded(const char16_t* text, std::size_t maxUnits) {
    std::size_t n = 0;
    while (n < maxUnits && text[n] != 0)
        ++n;
    return {text, n};
}

// The request, with the input built once for every reader: the start offset applied to a
// file as to a memory image. Nothing when the input cannot be had (no file, offset at or past
// the end).
} // namespace

// FamilyOpen has already refused a null source and a negative size; here a size that is not
// positive means that source is a file name.
std::optional<OpenRequest> MakeRequest(const Family& family, std::uintptr_t handle, int32_t ctx,
                                       const void* source, int32_t sourceSize, const char* password,
                                       int32_t startOffset, int32_t maxItemSize) {
    OpenRequest request;
    request.ctx = ctx;
    const uint64_t offset = startOffset > 0 ? static_cast<uint64_t>(startOffset) : 0;
    std::optional<Input> input;
    if (sourceSize > 0) {
        input = Input::FromMemory(
            {static_cast<const std::byte*>(source), static_cast<std::size_t>(sourceSize)}, offset);
    } else {
        request.path = SourcePath(source);
        input = Input::FromFile(request.path, offset);
    }
    if (!input) return std::nullopt;
    request.input = std::move(*input);
    // A null password leaves the field unset, while an empty string counts as a given password.
    if (password != nullptr) request.password = std::string(password);
    request.sink.ctx = ctx;
    request.limits.breakFlag = WatchedBreak(ctx);
    request.limits.request = SharedRequestBudget(ctx);
    request.sink.maxItemSize = maxItemSize > 0 ? static_cast<uint32_t>(maxItemSize) : 0;
    request.sink.tempName = [tag = family.tag, handle](int32_t index) {
        return TempFileName(tag, handle, index);
    };
    // This span ignores the offset, unlike input: for a 100-byte image and offset 30, input covers
    // 70 bytes while memory covers 100 and startOffset says 30.
    if (sourceSize > 0)
        request.memory =
            std::span(static_cast<const std::byte*>(source), static_cast<std::size_t>(sourceSize));
    request.startOffset = static_cast<uint32_t>(offset);
    request.maxItemSize = request.sink.maxItemSize;
    request.tempName = request.sink.tempName;
    return request;
}

std::string SourcePath(const void* source) {
    return platform::Utf16ToUtf8(Bounded(static_cast<const char16_t*>(source), 4 * kPathChars));
}

namespace {

// Hands an item to the caller; a file whose name does not fit the caller's buffer is
// removed and the item not delivered, since the caller could not find it.
int32_t Deliver(Slot& slot, ItemResult& item, oxa_wchar* tempPath, void** buffer, int32_t* size) {
    if (item.buffer) {
        if (item.pathMark != 0) {
            tempPath[0] = static_cast<oxa_wchar>(item.pathMark);
            tempPath[1] = 0;
        }
        *buffer = item.buffer.data();
        *size = static_cast<int32_t>(item.buffer.size());
        // The address and size are taken before the move, which may leave item empty; the slot
        // then owns the bytes until the next item call or the close.
        slot.current = std::move(item.buffer);
        return OXA_UNP_ITEM;
    }
    const std::u16string path = platform::Utf8ToUtf16(item.filePath);
    // A path of exactly kPathChars units is refused too, as its terminating zero would not fit.
    if (path.empty() || path.size() >= kPathChars) {
        if (!item.filePath.empty()) (void)platform::DeleteFile(item.filePath);
        return OXA_UNP_NOT_DELIVERED;
    }
    CopyOut(path, tempPath, kPathChars);
    return OXA_UNP_ITEM;
}

} // namespace

OxaUnpHandle FamilyOpen(const Family& family, int32_t ctx, const void* source, int32_t sourceSize,
                        const char* password, int32_t startOffset, int32_t maxItemSize) noexcept {
    try {
        if (source == nullptr || sourceSize < 0) return 0;
        ContextScope context(ctx);
        auto slot = std::make_unique<Slot>();
        slot->family = &family;
        // The slot exists before the request because its address, the handle, goes into the
        // temporary names.
        const auto handle = reinterpret_cast<std::uintptr_t>(slot.get());
        const auto request = MakeRequest(family, handle, ctx, source, sourceSize, password,
                                         startOffset, maxItemSize);
        if (!request) return 0;
        slot->container = family.open(*request);
        if (!slot->container) return 0;
        RegisterSlot(std::move(slot));
        context.BindTo(handle);
        return handle;
    } catch (...) {
        return 0;
    }
}

int32_t FamilyGetItem(const Family& family, bool first, OxaUnpHandle handle, oxa_wchar* itemName,
                      oxa_wchar* tempPath, void** buffer, int32_t* size) noexcept {
    Slot* slot = nullptr;
    try {
        slot = FindSlot(handle, family);
        if (slot == nullptr || itemName == nullptr || tempPath == nullptr || buffer == nullptr ||
            size == nullptr) {
            return OXA_UNP_BAD_HANDLE;
        }
        // The buffer handed out last is released here, so the caller's earlier pointer is dead
        // from this call on, whatever the answer.
        slot->current.reset();
        slot->diagnostic.clear();
        *buffer = nullptr;
        *size = 0;
        itemName[0] = 0;
        tempPath[0] = 0;
        if (first) slot->nextIndex = 0;
        const int32_t index = slot->nextIndex;
        // Stops before the increment below would overflow the index.
        if (index == INT32_MAX) return OXA_UNP_END;
        // Advanced before the reader runs, so an item that throws is passed over and not tried
        // again by the next call.
        ++slot->nextIndex;
        ItemResult item = slot->container->Item(index);
        slot->diagnostic = std::move(item.diagnostic);
        // The name is copied before the code is looked at, so the caller also learns the name of
        // an item that failed.
        CopyOut(item.name, itemName, kNameChars);
        if (item.code != OXA_UNP_ITEM) return item.code;
        return Deliver(*slot, item, tempPath, buffer, size);
    } catch (...) {
        // The item is lost (and says so), the walk goes on with the next index.
        if (buffer != nullptr) *buffer = nullptr;
        // The null checks are needed because FindSlot can throw before the arguments have been
        // checked.
        if (size != nullptr) *size = 0;
        return OXA_UNP_NOT_DELIVERED;
    }
}

int32_t FamilyClose(const Family& family, OxaUnpHandle handle) noexcept {
    try {
        // Unregistering comes first: from here on, a second close or an item call with this handle
        // finds nothing and answers OXA_UNP_BAD_HANDLE.
        auto slot = TakeSlot(handle, family);
        if (!slot) return OXA_UNP_BAD_HANDLE;
        slot->current.reset();
        slot->container.reset();
        CloseContext(handle);
        return 1;
    } catch (...) {
        CloseContext(handle);
        return 1;
    }
}

std::unique_ptr<Container> NoReader(const OpenRequest&) {
    return nullptr;
}

bool NoSniffer(std::span<const std::byte>) {
    return false;
}

} // namespace oxa::unp
