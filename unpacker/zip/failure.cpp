/*
 * Turns a 64-bit value into hexadecimal text, such as 255 into 0xff.
 */
#include "zip/failure.h"

#include <cstdio>

namespace oxa::unp::zip {

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace oxa::unp::zip
