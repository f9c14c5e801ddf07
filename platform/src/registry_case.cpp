#include "registry_case.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace oxa::platform {
namespace {

// The C.UTF-8 locale carries the Unicode case tables; a process-wide locale object is never
// installed, so nothing depends on setlocale().
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

char16_t FoldRegistryUnit(char16_t unit) {
    if (unit < 0x80) {
        return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit;
    }
    const locale_t locale = UnicodeLocale();
    if (locale == locale_t{}) {
        return unit;
    }
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    // A mapping that leaves the plane (none exist today) would not fit one unit.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

std::u16string FoldRegistryName(std::u16string_view name) {
    std::u16string folded(name.size(), u'\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        folded[i] = FoldRegistryUnit(name[i]);
    }
    return folded;
}

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldRegistryUnit(a[i]) != FoldRegistryUnit(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace oxa::platform
