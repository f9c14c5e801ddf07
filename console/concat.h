// One text from several pieces, sized once. (g++ 12 at -O3 also warns falsely on
// "literal" + std::string, -Wrestrict.)
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace oxa::console {

inline std::string Concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

} // namespace oxa::console
