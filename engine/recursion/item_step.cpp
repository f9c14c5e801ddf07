#include "item_step.h"

#include "check_value.h"
#include "display_name.h"
#include "oxa/platform/file.h"
#include "oxa/unpacker.h"
#include "text_helpers.h"
#include "walk_scope.h"

#include <array>
#include <cstring>

namespace oxa::engine::recursion {

namespace {

namespace rec = oxa::records;

void PrepareItem(Walk& walk, const DeliveredItem& item) {
    TScanObject& object = walk.item.object();
    object.VMode = 0; // inner objects are only checked
    object.InMemory = item.size != 0 ? 1 : 0;
    if (object.InMemory != 0) {
        rec::SetFileHandle(object, item.buffer);
        rec::SetFileSize(object, item.size);
    }
    const std::size_t length = std::min<std::size_t>(item.fileName.size(), OXA_NAME_CHARS - 1);
    if (length > 0) std::memcpy(object.FileName, item.fileName.data(), length * sizeof(char16_t));
    object.FileName[length] = u'\0';
    WriteDisplayName(object, walk.parentName, item.decoration, item.name);
}

// The guards that skip an item: a repeat of the previous inner archive, or a copy of a
// container that encloses it.
bool SkippedByLoopGuards(Walk& walk) {
    const TScanObject& object = walk.item.object();
    if (walk.repeatGuard != nullptr && GuardedItem(object)) {
        const auto size = rec::GetFileSize(object);
        const std::uint32_t value = CheckValueOf(
            walk.context.Services(), {static_cast<const std::uint8_t*>(rec::GetFileHandle(object)),
                                      static_cast<std::size_t>(size)});
        if (walk.repeatGuard->Repeats(size, value)) return true;
    }
    if (EqualsEnclosingContainer(walk.context.Services(), walk.budget, object)) {
        MarkLoopBomb(walk.container);
        return true;
    }
    return false;
}

// How an item ends: closed, its temporary file (an item delivered in a file) removed.
ChildEnd ItemEnd(const DeliveredItem& item) {
    return {.temporaryFile =
                std::u16string(item.size == 0 ? item.fileName : std::u16string_view{})};
}

// Ends the item (closed, its file removed, the records zeroed for the next one).
Next AfterItem(Walk& walk, const DeliveredItem& item) {
    walk.item.End(ItemEnd(item));
    return walk.context.BreakRequested() || walk.budget.exhausted ? Next::Stop : Next::Go;
}

} // namespace

void DeleteItemFile(std::u16string_view fileName) {
    if (fileName.empty()) return;
    (void)platform::DeleteFile(PathBytes(fileName));
}

void CallItemCallback(Walk& walk, const char16_t* displayName, std::int32_t result,
                      const char* virusName) {
    walk.context.ReportItem(displayName, result, virusName);
}

Next ReportNotScanned(Walk& walk, const DeliveredItem& item, const char* reason) {
    TScanObject& object = walk.item.object();
    WriteDisplayName(object, walk.parentName, item.decoration, item.name);
    CallItemCallback(walk, object.DisplayName, OXA_ITEM_NOT_SCANNED, reason);
    return AfterItem(walk, item);
}

Next CountItem(Walk& walk, const DeliveredItem& item) {
    RequestBudget& budget = walk.budget;
    if (++budget.items <= budget.limits.items) return Next::Go;
    budget.exhausted = true;
    ReportNotScanned(walk, item, kNotScannedItems);
    return Next::Stop;
}

void ReportNestingRefused(const ScanContext& context, const TScanObject& container) {
    if (!context.HasItemCallback()) return;
    const std::u16string name(ParentName(container));
    context.ReportItem(name.c_str(), OXA_ITEM_NOT_SCANNED, kNotScannedNesting);
}

const char* DamagedAfterDeliveryReason(std::int32_t code) {
    return code == OXA_UNP_CRC_ERROR ? kDamagedScannedCrc : kDamagedScanned;
}

const char* RefusedReason(std::int32_t code) {
    switch (code) {
    case OXA_UNP_ENCIPHERED:
        return kNotScannedEnciphered;
    case OXA_UNP_UNSUPPORTED:
        return kNotScannedUnsupported;
    case OXA_UNP_DATA_ERROR:
        return kNotScannedDamaged; // some adapters answer this for a wrong password as well
    case OXA_UNP_CRC_ERROR:
        return kNotScannedCrc;
    case OXA_UNP_TOO_LARGE:
        return kNotScannedTooLarge;
    case OXA_UNP_NOT_DELIVERED:
        return kNotScannedNotDelivered;
    default:
        return kNotScannedRefused;
    }
}

const char* DecodingRefusedReason(std::int32_t refusal) {
    return refusal == OXA_UNP_REQUEST_TIME ? kNotScannedTime : kNotScannedDecodedBytes;
}

void ReportRestNotScanned(Walk& walk) {
    RequestBudget& budget = walk.budget;
    if (!budget.exhausted) return;
    const char* reason = kRestNotScannedBytes;
    if (budget.items > budget.limits.items) {
        reason = kRestNotScannedItems;
    } else if (const std::int32_t refusal = DecodingRefusal(budget);
               refusal != OXA_UNP_REQUEST_OPEN) {
        reason =
            refusal == OXA_UNP_REQUEST_TIME ? kRestNotScannedTime : kRestNotScannedDecodedBytes;
    }
    const std::u16string name(walk.parentName);
    CallItemCallback(walk, name.c_str(), OXA_ITEM_NOT_SCANNED, reason);
}

Next TakeItem(Walk& walk, const DeliveredItem& item) {
    walk.context.MarkContainerScanned();
    RequestBudget& budget = walk.budget;
    walk.item.EndOnExit(ItemEnd(item)); // also when something below throws
    PrepareItem(walk, item);
    TScanObject& object = walk.item.object();
    if (!walk.item.Open()) return AfterItem(walk, item);
    const auto size =
        static_cast<std::uint64_t>(std::max<std::int64_t>(rec::GetFileSize(object), 0));
    if (size > budget.limits.bytes - std::min(budget.bytes, budget.limits.bytes)) {
        budget.exhausted = true;
        return ReportNotScanned(walk, item, kNotScannedBytes);
    }
    budget.bytes += size;
    if (SkippedByLoopGuards(walk)) return AfterItem(walk, item);

    if (walk.item.Dispatch(1) == DispatchOutcome::Failed)
        return ReportNotScanned(walk, item, kNotScannedFailed);
    std::array<char, OXA_VIRUS_NAME_SIZE + 1> virusName{};
    std::memcpy(virusName.data(), object.VirusName, OXA_VIRUS_NAME_SIZE);
    CallItemCallback(walk, object.DisplayName, object.Detection, virusName.data());
    return AfterItem(walk, item);
}

} // namespace oxa::engine::recursion
