#include "unpacker_walk.h"

#include "recursion_limits.h"

namespace oxa::engine::recursion {

namespace rec = oxa::records;

OpenContainer::OpenContainer(const FamilyCalls& calls, std::int32_t handle,
                             const TScanObject& object)
    : calls_(calls), handle_(OpenSource(calls.open, handle, object)) {}

OpenContainer::~OpenContainer() {
    if (handle_ != 0) calls_.close(handle_);
}

OxaUnpHandle OpenSource(OxaUnpOpen open, std::int32_t handle, const TScanObject& object) {
    const std::int32_t offset = rec::GetArchOffset(object);
    if (object.InMemory != 0) {
        const auto size = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(rec::GetFileSize(object) & 0xFFFFFFFF));
        return open(handle, rec::GetFileHandle(object), size, nullptr, offset, kMaxItemSize);
    }
    return open(handle, object.FileName, 0, nullptr, offset, kMaxItemSize);
}

ItemAnswer NextItem(OxaUnpGetItem get, OxaUnpHandle container, NameBuffers& names) {
    names.Zero();
    ItemAnswer answer;
    answer.code = get(container, names.itemName.data(), names.tempPath.data(), &answer.buffer,
                      &answer.size, nullptr);
    return answer;
}

namespace {

// The last answer: OXA_UNP_BAD_HANDLE when the source turned out damaged.
std::int32_t WalkEach(Walk& walk, const FamilyCalls& calls, OxaUnpHandle container,
                      NameBuffers& names, ItemAnswer answer, std::u16string_view decoration) {
    while (answer.code != OXA_UNP_END && answer.code != OXA_UNP_BAD_HANDLE &&
           !BreakRequested(walk.slot)) {
        DeliveredItem item;
        item.decoration = decoration;
        item.name = names.ItemName();
        const bool inMemory = answer.code == OXA_UNP_ITEM && answer.size > 0;
        item.buffer = inMemory ? answer.buffer : nullptr;
        item.size = inMemory ? answer.size : 0;
        // A refused item may have left a partial file behind.
        item.fileName = inMemory ? std::u16string_view{} : names.TempPath();
        if (CountItem(walk, item) == Next::Stop) return answer.code;
        Next next = Next::Go;
        if (answer.code == OXA_UNP_ITEM && answer.size >= 0)
            next = TakeItem(walk, item);
        else if (answer.code == OXA_UNP_SKIPPED)
            DeleteItemFile(item.fileName);
        else
            next = ReportNotScanned(walk, item, RefusedReason(answer.code));
        if (next == Next::Stop) return answer.code;
        answer = NextItem(calls.getNext, container, names);
    }
    return answer.code;
}

} // namespace

void WalkItems(Walk& walk, const FamilyCalls& calls, OxaUnpHandle container, NameBuffers& names,
               ItemAnswer answer, std::u16string_view decoration) {
    if (WalkEach(walk, calls, container, names, answer, decoration) == OXA_UNP_BAD_HANDLE) {
        // The rest of a damaged source cannot be reached: its container says so.
        const std::u16string name(walk.parentName);
        CallItemCallback(walk, name.c_str(), OXA_ITEM_NOT_SCANNED, kNotScannedDamagedContainer);
    }
    ReportRestNotScanned(walk);
}

} // namespace oxa::engine::recursion
