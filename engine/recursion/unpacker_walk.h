// Walking the items of one open unpacker container: first item, next items, and what each
// answer means. Shared by the archive walker and the OLE2 scan.
#pragma once

#include "item_records.h"
#include "item_step.h"
#include "oxa/unpacker.h"

#include <string_view>

namespace oxa::engine::recursion {

struct FamilyCalls {
    OxaUnpOpen open = nullptr;
    OxaUnpGetItem getFirst = nullptr;
    OxaUnpGetItem getNext = nullptr;
    OxaUnpClose close = nullptr;

    [[nodiscard]] bool complete() const {
        return open != nullptr && getFirst != nullptr && getNext != nullptr && close != nullptr;
    }
};

// Closes an open container on every way out.
class OpenContainer {
  public:
    OpenContainer(const FamilyCalls& calls, std::int32_t handle, const TScanObject& object);
    OpenContainer(const OpenContainer&) = delete;
    OpenContainer& operator=(const OpenContainer&) = delete;
    ~OpenContainer();
    [[nodiscard]] OxaUnpHandle get() const { return handle_; }

  private:
    const FamilyCalls& calls_;
    OxaUnpHandle handle_ = 0;
};

// The open arguments of a container object: its memory block and the low 32 bits of its
// size, or its file name and 0.
OxaUnpHandle OpenSource(OxaUnpOpen open, std::int32_t handle, const TScanObject& object);

// One answer of GetFirst or GetNext.
struct ItemAnswer {
    std::int32_t code = OXA_UNP_END;
    void* buffer = nullptr;
    std::int32_t size = 0;
};
ItemAnswer NextItem(OxaUnpGetItem get, OxaUnpHandle container, NameBuffers& names);

// Takes the answers from `first` on until the source ends, is damaged, a break is asked for
// or the request's budget runs out. Skipped items (-3) go unreported; an item the family
// refuses (enciphered, an unsupported method, a data error) is reported as not scanned and
// the walk goes on with the next one.
void WalkItems(Walk& walk, const FamilyCalls& calls, OxaUnpHandle container, NameBuffers& names,
               ItemAnswer first, std::u16string_view decoration);

} // namespace oxa::engine::recursion
