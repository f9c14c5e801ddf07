/*
 * Expands core/families.def three times: to declare the open functions and sniffers, to define one
 * Family record per row, and to list the records' addresses in kFamilies. IdentifyFamily tries
 * that array in table order, so when two sniffers would claim the same bytes, the earlier row
 * wins.
 */
#include "core/families.h"

#include <array>

namespace oxa::unp {

#define OXA_UNP_FAMILY(prefix, tag, open, sniff)                                                   \
    std::unique_ptr<Container> open(const OpenRequest&);                                           \
    bool sniff(std::span<const std::byte>);
#include "core/families.def"
#undef OXA_UNP_FAMILY

#define OXA_UNP_FAMILY(prefix, tag, open, sniff)                                                   \
    const Family k##prefix{#prefix, tag, &open, &sniff};
#include "core/families.def"
#undef OXA_UNP_FAMILY

namespace {
constexpr std::array kFamilies = {
#define OXA_UNP_FAMILY(prefix, tag, open, sniff) &k##prefix,
#include "core/families.def"
#undef OXA_UNP_FAMILY
};
} // namespace

std::span<const Family* const> RegisteredFamilies() {
    return kFamilies;
}

const Family* IdentifyFamily(std::span<const std::byte> head) {
    for (const Family* family : kFamilies)
        if (family->sniff(head)) return family;
    return nullptr;
}

} // namespace oxa::unp
