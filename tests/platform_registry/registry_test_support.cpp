#include "registry_test_support.h"

namespace oxa::platform::test {

std::vector<std::byte> Bytes(std::initializer_list<unsigned> values) {
    std::vector<std::byte> out;
    for (unsigned v : values)
        out.push_back(static_cast<std::byte>(v));
    return out;
}

std::vector<std::byte> Utf16Le(std::u16string_view text, bool terminator) {
    std::vector<std::byte> out;
    for (char16_t unit : text) {
        out.push_back(static_cast<std::byte>(unit & 0xFF));
        out.push_back(static_cast<std::byte>(unit >> 8));
    }
    if (terminator) {
        out.push_back(std::byte{0});
        out.push_back(std::byte{0});
    }
    return out;
}

RegistryValue Sz(std::u16string_view text) {
    return RegistryValue{regtype::Sz, Utf16Le(text)};
}

} // namespace oxa::platform::test
