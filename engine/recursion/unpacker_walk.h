// Walking the items of one open unpacker container: what each answer means to the engine.
// Shared by the archive walker and the OLE2 scan; the answers come through the unpacker's one
// client walk (oxa/unpacker_client.hpp), so which answers continue is decided in one place.
#pragma once

#include "item_step.h"
#include "oxa/unpacker_client.hpp"

#include <string_view>

namespace oxa::engine::recursion {

// Opens a container object: its memory block and the low 32 bits of its size, or its file
// name and 0, at its archive offset. Closed when the answer is destroyed; `calls` must outlive
// it.
unp::OpenContainer OpenSource(const unp::FamilyCalls& calls, std::int32_t handle,
                              const TScanObject& object);

// Takes the walker's answers until the source ends, is damaged, a break is asked for or the
// request's budget runs out. Skipped items (-3) go unreported; an item the family refuses
// (enciphered, an unsupported method, a data error, too large) is reported as not scanned and
// the walk goes on with the next one; a walk ended by anything but the end is reported as a
// damaged container.
void WalkItems(Walk& walk, unp::ItemWalker& items, std::u16string_view decoration);

} // namespace oxa::engine::recursion
