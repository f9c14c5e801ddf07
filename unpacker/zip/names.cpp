/*
 * Turns a stored entry name into display text in two steps: separators and path prefixes are
 * settled on the raw bytes, and only then is the result decoded to UTF-16.
 */
#include "zip/names.h"

#include "oxa/platform/text.h"

namespace oxa::unp::zip {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

std::string CleanName(std::string_view stored) {
    if (stored.size() >= 2 && stored[1] == ':') stored.remove_prefix(2);
    std::string out;
    out.reserve(stored.size());
    std::size_t i = 0;
    while (i < stored.size()) {
        // The remaining-length test runs before the look-ahead, so the reads up to i + 3 stay
        // inside the view.
        if (IsSeparator(stored[i]) && stored.size() - i >= 4 && stored[i + 1] == '.' &&
            stored[i + 2] == '.' && IsSeparator(stored[i + 3])) {
            out.clear();
            i += 4;
            continue;
        }
        out.push_back(stored[i] == '/' ? '\\' : stored[i]);
        ++i;
    }
    return out;
}

std::u16string DisplayName(std::string_view cleaned, bool utf8) {
    if (utf8) return platform::Utf8ToUtf16(cleaned);
    return platform::CodePageToUtf16(cleaned, platform::CodePage::Oem);
}

} // namespace oxa::unp::zip
