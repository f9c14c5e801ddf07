// The registered families of core/families.def and recognition by their sniffers.
#pragma once

#include "core/handle_registry.h"

#include <cstddef>
#include <span>

namespace oxa::unp {

#define OXA_UNP_FAMILY(prefix, tag, open, sniff) extern const Family k##prefix;
#include "core/families.def"
#undef OXA_UNP_FAMILY

// Every family, in the table's cheap-first order.
std::span<const Family* const> RegisteredFamilies();

// The first family, in cheap-first order, whose sniffer claims these leading bytes; null when
// none does.
const Family* IdentifyFamily(std::span<const std::byte> head);

} // namespace oxa::unp
