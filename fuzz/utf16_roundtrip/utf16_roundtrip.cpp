// Checks the two promises of the name conversion on arbitrary input:
//   bytes -> UTF-16 -> bytes is the identity (no file name is ever mangled), and
//   UTF-16 -> bytes is stable after one trip (lone surrogates map deterministically).
// Also runs the code-page conversions for crashes and the wildcard matcher for hangs.
#include "oxa/platform/file.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxInput = 1 << 16;
constexpr std::size_t kMaxPattern = 64;
constexpr std::size_t kMaxName = 255;

[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "utf16_roundtrip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxa::platform;
    if (size > kMaxInput) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::u16string text = Utf8ToUtf16(bytes);
    if (Utf16ToUtf8(text) != bytes) Mismatch("bytes -> UTF-16 -> bytes changed the bytes");

    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    const std::string once = Utf16ToUtf8(units);
    if (Utf16ToUtf8(Utf8ToUtf16(once)) != once) Mismatch("UTF-16 -> bytes is not stable");

    const std::u16string ansi = CodePageToUtf16(bytes, CodePage::Ansi);
    (void)Utf16ToCodePage(ansi, CodePage::Oem);
    (void)Utf16ToCodePage(units, CodePage::Ansi);

    // Patterns and names are short in practice (NAME_MAX is 255); the matcher is
    // O(pattern * name), so longer inputs would only measure that.
    const std::size_t split = std::min<std::size_t>(size / 3, kMaxPattern);
    (void)WildcardMatch(bytes.substr(0, split), bytes.substr(split, kMaxName));
    return 0;
}
