#include "oxa/platform/error.h"

#include "limits.h"
#include "utf8.h"

#include <cerrno>
#include <cstring>

namespace oxa::platform {

Error LastError(std::string_view what) {
    const int code = errno;
    return Error{code, std::string(what) + ": " + std::strerror(code)};
}

Error MakeError(int code, std::string_view what, std::string_view why) {
    std::string message(what);
    message += ": ";
    message += why;
    return Error{code, std::move(message)};
}

namespace {

void AppendEscaped(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = c >= 0x80 ? utf8::Decode(s, i).length : 0;
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
    }
}

} // namespace

std::string Printable(std::string_view path) {
    std::string out;
    constexpr std::size_t edge = limits::kMessagePathEdge;
    if (path.size() <= 2 * edge) {
        AppendEscaped(out, path);
        return out;
    }
    // Cutting inside a UTF-8 sequence only makes its pieces print as \xNN.
    AppendEscaped(out, path.substr(0, edge));
    out += "[...]";
    AppendEscaped(out, path.substr(path.size() - edge));
    return out;
}

} // namespace oxa::platform
