/*
 * Converts between wchar_t strings holding whole code points and UTF-16. Names in a
 * byte-preserving form first go back to bytes, which are then decoded together; Unicode names skip
 * that step.
 */
#include "sevenzip/wide_text.h"

#include "oxa/platform/text.h"

#include <optional>

namespace oxa::unp::sevenzip {
namespace {

constexpr char32_t kEscapedByteBase = 0xEF00; // U+EF80..U+EFFF: bytes 0x80..0xFF

// The byte a handler's character stands for, if it stands for one.
std::optional<unsigned char> ByteOf(char32_t c, NameText form) {
    if (form == NameText::Latin1 && c <= 0xFF) return static_cast<unsigned char>(c);
    // U+EFE9 gives back byte 0xE9; the lower half of the range, U+EF00 to U+EF7F, is not an escape
    // and stays a character.
    if (form == NameText::Utf8Escaped && c >= kEscapedByteBase + 0x80 &&
        c <= kEscapedByteBase + 0xFF)
        return static_cast<unsigned char>(c - kEscapedByteBase);
    return std::nullopt;
}

} // namespace

std::u16string NameToUtf16(std::wstring_view text, NameText form) {
    if (form == NameText::Unicode) return ToUtf16(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (const auto byte = ByteOf(c, form)) {
            bytes.push_back(static_cast<char>(*byte));
        } else {
            bytes += platform::Utf16ToUtf8(ToUtf16(std::wstring_view(&wc, 1)));
        }
    }
    // Decoded only once all bytes are joined, as one character may span several: Latin1 U+00C3
    // U+00A9 become C3 A9, which is U+00E9.
    return platform::Utf8ToUtf16(bytes);
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF) c = 0xFFFD;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the high ten bits, 0x3D, give D83D and the low ten, 0x200,
            // give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one is joined; a lone surrogate passes through
        // as its own value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

} // namespace oxa::unp::sevenzip
