#include "path_at.h"

#include <cerrno>
#include <climits>
#include <string_view>

namespace oxa::platform {
namespace {

// Opens `folder` (a path of any length, "" for the working folder) for use as a *at base.
Result<File> OpenFolderInPieces(std::string_view folder, const std::string& what) {
    File base;
    while (folder.size() >= PATH_MAX) {
        // The longest piece ending at a separator; no single name is that long (NAME_MAX).
        const std::size_t cut = folder.rfind('/', PATH_MAX - 1);
        if (cut == std::string_view::npos)
            return std::unexpected(MakeError(ENAMETOOLONG, what, "a name longer than PATH_MAX"));
        const std::string piece(cut == 0 ? std::string_view("/") : folder.substr(0, cut));
        const int at = base.valid() ? base.fd() : AT_FDCWD;
        auto next =
            AdoptDescriptor(::openat(at, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), what);
        if (!next) return std::unexpected(next.error());
        base = std::move(*next);
        folder.remove_prefix(cut + 1);
    }
    if (folder.empty()) return base;
    const int at = base.valid() ? base.fd() : AT_FDCWD;
    const std::string rest(folder);
    return AdoptDescriptor(::openat(at, rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), what);
}

} // namespace

Result<PathAt> LocatePath(const std::string& path) {
    if (path.size() < PATH_MAX) return PathAt{File(), path};
    std::string_view whole(path);
    while (whole.size() > 1 && whole.back() == '/')
        whole.remove_suffix(1);
    const std::size_t slash = whole.rfind('/');
    const std::string what = "open " + Printable(path);
    if (slash == std::string_view::npos)
        return std::unexpected(MakeError(ENAMETOOLONG, what, "a name longer than PATH_MAX"));
    auto folder = OpenFolderInPieces(slash == 0 ? "/" : whole.substr(0, slash), what);
    if (!folder) return std::unexpected(folder.error());
    return PathAt{std::move(*folder), std::string(whole.substr(slash + 1))};
}

} // namespace oxa::platform
