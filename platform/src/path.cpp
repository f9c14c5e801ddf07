#include "oxa/platform/path.h"

#include <unistd.h>
#include <vector>

namespace oxa::platform {

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view TrimTrailingSeparators(std::string_view path) {
    while (path.size() > 1 && IsSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

std::size_t LastSeparator(std::string_view path) {
    return path.find_last_of("/\\");
}

} // namespace

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string NormalizeSeparators(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    while (!name.empty() && IsSeparator(name.front()))
        name.remove_prefix(1);
    std::string out(folder);
    if (!out.empty() && !name.empty() && !IsSeparator(out.back())) out += '/';
    out.append(name);
    return out;
}

std::string_view FileName(std::string_view path) {
    const std::size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view Extension(std::string_view path) {
    const std::string_view name = FileName(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view ParentFolder(std::string_view path) {
    path = TrimTrailingSeparators(path);
    const std::size_t sep = LastSeparator(path);
    if (sep == std::string_view::npos || path.size() == 1) return {};
    if (sep == 0) return path.substr(0, 1);
    return TrimTrailingSeparators(path.substr(0, sep));
}

Result<std::string> ProgramFolder() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(LastError("readlink /proc/self/exe"));
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(ParentFolder(std::string_view(buffer.data(), n)));
        }
        buffer.resize(buffer.size() * 2); // truncated: try again with more room
    }
}

std::string LibraryPath(std::string_view folder, std::string_view windowsName) {
    std::string name(FileName(windowsName));
    if (name.empty()) return {};
    for (char& c : name)
        c = AsciiLower(c);
    const std::string_view ext = Extension(name);
    if (ext == "dll") {
        name.replace(name.size() - ext.size(), ext.size(), "so");
    } else if (ext.empty()) {
        if (!name.empty() && name.back() != '.') name += '.';
        name += "so";
    }
    return JoinPath(folder, name);
}

} // namespace oxa::platform
