#include "display_text.h"

#include "oxa/platform/text.h"

namespace oxa::console {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendHexEscape(std::u32string& out, unsigned byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += U"\\x";
    out += static_cast<char32_t>(kHex[byte >> 4]);
    out += static_cast<char32_t>(kHex[byte & 15]);
}

// Bidirectional controls and other zero-width format characters (all in U+0800..U+FFFF).
bool IsInvisibleFormat(char32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

void AppendChar(std::u32string& out, char32_t c) {
    switch (c) {
    case U'\n':
        out += U"\\n";
        return;
    case U'\r':
        out += U"\\r";
        return;
    case U'\t':
        out += U"\\t";
        return;
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
        AppendHexEscape(out, static_cast<unsigned>(c));
        return;
    }
    // C1 controls (U+0080..U+009F) act as escape sequences on some terminals: show the
    // two bytes of their UTF-8 form.
    if (c >= 0x80 && c <= 0x9F) {
        AppendHexEscape(out, 0xC0 | (static_cast<unsigned>(c) >> 6));
        AppendHexEscape(out, 0x80 | (static_cast<unsigned>(c) & 0x3F));
        return;
    }
    // Invisible format characters reorder or hide text ("invoice<RLO>txt.exe" reads as
    // "invoiceexe.txt"): shown as the three bytes of their UTF-8 form.
    if (IsInvisibleFormat(c)) {
        AppendHexEscape(out, 0xE0 | (static_cast<unsigned>(c) >> 12));
        AppendHexEscape(out, 0x80 | ((static_cast<unsigned>(c) >> 6) & 0x3F));
        AppendHexEscape(out, 0x80 | (static_cast<unsigned>(c) & 0x3F));
        return;
    }
    out += c;
}

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

std::u32string DisplayChars(std::string_view bytes) {
    return DisplayChars(std::u16string_view(platform::Utf8ToUtf16(bytes)));
}

std::u32string DisplayChars(std::u16string_view wide) {
    std::u32string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        if (IsHigh(u) && i + 1 < wide.size() && IsLow(wide[i + 1])) {
            AppendChar(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            AppendHexEscape(out, u - 0xDC00u); // a byte that was not valid UTF-8
        } else if (IsHigh(u) || IsLow(u)) {
            out += kReplacement;
        } else {
            AppendChar(out, u);
        }
    }
    return out;
}

std::string ToUtf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string DisplayText(std::string_view bytes) {
    return ToUtf8(DisplayChars(bytes));
}

std::string DisplayText(std::u16string_view wide) {
    return ToUtf8(DisplayChars(wide));
}

} // namespace oxa::console
