// 8-bit code page conversion through iconv. Descriptors are opened lazily, one set per
// thread: an iconv descriptor carries shift state and may not be shared between threads
// without a lock, and a per-thread set costs nothing after the first call.
#include "oxa/platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

namespace oxa::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kUnmappable = '?';
constexpr const char* kWide = "UTF-16LE"; // char16_t in memory on x86-64
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

class Descriptor {
  public:
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    bool Open(const char* to, const char* from) {
        Close();
        cd_ = iconv_open(to, from);
        return cd_ != kNoDescriptor;
    }
    void Close() {
        if (cd_ != kNoDescriptor) iconv_close(cd_);
        cd_ = kNoDescriptor;
    }
    iconv_t get() const { return cd_; }
    bool valid() const { return cd_ != kNoDescriptor; }

  private:
    iconv_t cd_ = kNoDescriptor;
};

std::string ConfiguredName(CodePage page) {
    const char* value = std::getenv(page == CodePage::Ansi ? "OXA_ANSI_CP" : "OXA_OEM_CP");
    if (value == nullptr || *value == '\0') return {};
    std::string name(value);
    if (name.find_first_not_of("0123456789") == std::string::npos) name.insert(0, "CP");
    return name;
}

// The descriptors of one code page, both directions.
struct PageConverters {
    bool opened = false;
    std::string name; // empty: iconv is unusable, Latin-1 is used
    Descriptor toWide;
    Descriptor fromWide;

    void Open(CodePage page) {
        opened = true;
        const std::string wanted = ConfiguredName(page);
        const std::string fallback = page == CodePage::Ansi ? "CP1252" : "CP437";
        for (const std::string& candidate : {wanted, fallback}) {
            if (candidate.empty()) continue;
            if (toWide.Open(kWide, candidate.c_str()) && fromWide.Open(candidate.c_str(), kWide)) {
                name = candidate;
                return;
            }
            toWide.Close();
            fromWide.Close();
        }
    }
};

PageConverters& Converters(CodePage page) {
    thread_local std::array<PageConverters, 2> converters;
    PageConverters& c = converters[page == CodePage::Ansi ? 0 : 1];
    if (!c.opened) c.Open(page);
    return c;
}

} // namespace

std::string CodePageName(CodePage page) {
    const PageConverters& c = Converters(page);
    return c.name.empty() ? "ISO-8859-1 (built in)" : c.name;
}

std::u16string CodePageToUtf16(std::string_view bytes, CodePage page) {
    PageConverters& c = Converters(page);
    std::u16string out;
    if (!c.toWide.valid()) {
        for (char b : bytes)
            out += static_cast<char16_t>(static_cast<unsigned char>(b));
        return out;
    }
    iconv(c.toWide.get(), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data()); // iconv's prototype is not const-correct
    std::size_t inLeft = bytes.size();
    std::array<char16_t, 512> buffer;
    bool flushing = false;
    for (;;) {
        char* outPtr = reinterpret_cast<char*>(buffer.data());
        std::size_t outLeft = sizeof(buffer);
        const std::size_t r = flushing ? iconv(c.toWide.get(), nullptr, nullptr, &outPtr, &outLeft)
                                       : iconv(c.toWide.get(), &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(buffer.data(), (sizeof(buffer) - outLeft) / sizeof(char16_t));
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true; // emit what a stateful encoding still holds
            continue;
        }
        if (err == E2BIG) continue;
        if (flushing || inLeft == 0) break;
        // EILSEQ or EINVAL (truncated at the end): one byte is unmappable.
        out += kReplacement;
        ++in;
        --inLeft;
    }
    return out;
}

std::string Utf16ToCodePage(std::u16string_view text, CodePage page) {
    PageConverters& c = Converters(page);
    std::string out;
    if (!c.fromWide.valid()) {
        for (char16_t u : text)
            out += u < 0x100 ? static_cast<char>(u) : kUnmappable;
        return out;
    }
    iconv(c.fromWide.get(), nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    std::size_t inLeft = text.size() * sizeof(char16_t);
    std::array<char, 1024> buffer;
    bool flushing = false;
    for (;;) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        const std::size_t r = flushing
                                  ? iconv(c.fromWide.get(), nullptr, nullptr, &outPtr, &outLeft)
                                  : iconv(c.fromWide.get(), &in, &inLeft, &outPtr, &outLeft);
        const int err = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (err == E2BIG) continue;
        if (flushing || inLeft == 0) break;
        // One character is unmappable (or a lone surrogate): skip it whole, pair included.
        out += kUnmappable;
        std::size_t skip = sizeof(char16_t);
        if (inLeft >= 2 * sizeof(char16_t)) {
            char16_t units[2];
            std::memcpy(units, in, sizeof(units));
            if (units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
                units[1] <= 0xDFFF)
                skip = sizeof(units);
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
    }
    return out;
}

} // namespace oxa::platform
