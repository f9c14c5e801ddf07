#include "unpacker_walk.h"

#include "recursion_limits.h"

#include <optional>
#include <string>

namespace oxa::engine::recursion {

namespace rec = oxa::records;

unp::OpenContainer OpenSource(const unp::FamilyCalls& calls, std::int32_t handle,
                              const TScanObject& object) {
    const std::int32_t offset = rec::GetArchOffset(object);
    if (object.InMemory != 0) {
        const auto size = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(rec::GetFileSize(object) & 0xFFFFFFFF));
        return {calls, calls.open(handle, rec::GetFileHandle(object), size, nullptr, offset,
                                  kMaxItemSize)};
    }
    return {calls, calls.open(handle, object.FileName, 0, nullptr, offset, kMaxItemSize)};
}

namespace {

DeliveredItem Delivered(const unp::ItemAnswer& answer, std::u16string_view decoration) {
    DeliveredItem item;
    item.decoration = decoration;
    item.name = answer.name;
    if (!answer.buffer.empty()) {
        item.buffer = const_cast<std::byte*>(answer.buffer.data());
        item.size = static_cast<std::int64_t>(answer.buffer.size());
    } else {
        // An empty item, or one in a file; a refused item may have left a partial file behind.
        item.fileName = answer.tempPath;
    }
    return item;
}

bool IsDecodingFailure(std::int32_t code) {
    return code == OXA_UNP_DATA_ERROR || code == OXA_UNP_CRC_ERROR;
}

// The code that ended the walk; nothing when the engine stopped it (a break, a limit).
std::optional<std::int32_t> WalkEach(Walk& walk, unp::ItemWalker& items,
                                     std::u16string_view decoration) {
    // The item just delivered: a decoding failure under its name right after it reports that
    // item damaged (its decoded bytes were scanned); it is not a further item.
    std::u16string delivered;
    // A break is looked at before the next item is asked for, so that no delivered item's file
    // is left behind unhandled.
    while (!walk.context.BreakRequested()) {
        // Time and decoding are bounded per request, also between items and in inner walks.
        if (DecodingRefusal(walk.budget) != OXA_UNP_REQUEST_OPEN) return std::nullopt;
        const auto answer = items.Next();
        if (!answer) {
            if (DecodingRefusal(walk.budget) != OXA_UNP_REQUEST_OPEN) return std::nullopt;
            return items.end().code;
        }
        const DeliveredItem item = Delivered(*answer, decoration);
        if (answer->code != OXA_UNP_ITEM) {
            // A decoder stopped by the request's bounds: this item and the rest are not scanned.
            if (const std::int32_t refusal = DecodingRefusal(walk.budget);
                refusal != OXA_UNP_REQUEST_OPEN) {
                (void)ReportNotScanned(walk, item, DecodingRefusedReason(refusal));
                return std::nullopt;
            }
        }
        const bool damageReport =
            IsDecodingFailure(answer->code) && !delivered.empty() && item.name == delivered;
        if (!damageReport && CountItem(walk, item) == Next::Stop) return std::nullopt;
        Next next = Next::Go;
        delivered.clear();
        if (answer->code == OXA_UNP_ITEM) {
            delivered = item.name;
            next = TakeItem(walk, item);
        } else if (answer->code == OXA_UNP_SKIPPED) {
            DeleteItemFile(item.fileName);
        } else if (damageReport) {
            next = ReportNotScanned(walk, item, DamagedAfterDeliveryReason(answer->code));
        } else {
            next = ReportNotScanned(walk, item, RefusedReason(answer->code));
        }
        if (next == Next::Stop) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void WalkItems(Walk& walk, unp::ItemWalker& items, std::u16string_view decoration) {
    const auto end = WalkEach(walk, items, decoration);
    if (end && *end != OXA_UNP_END) {
        // The rest of a damaged source cannot be reached: its container says so.
        const std::u16string name(walk.parentName);
        CallItemCallback(walk, name.c_str(), OXA_ITEM_NOT_SCANNED, kNotScannedDamagedContainer);
    }
    ReportRestNotScanned(walk);
}

} // namespace oxa::engine::recursion
