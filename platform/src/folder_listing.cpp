#include "folder_listing.h"

#include "path_at.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace oxa::platform {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

} // namespace

Result<FolderListing> ListFolder(const std::string& path, bool noFollow) {
    const std::string what = "open folder " + Printable(path);
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0);
    auto at = LocatePath(path); // any length
    if (!at) return std::unexpected(at.error());
    auto folder = AdoptDescriptor(::openat(at->dir(), at->name.c_str(), flags), what);
    if (!folder) return std::unexpected(folder.error());
    // fdopendir owns what it is given; the listing keeps its own descriptor.
    auto reading = AdoptDescriptor(::fcntl(folder->fd(), F_DUPFD_CLOEXEC, 3), what);
    if (!reading) return std::unexpected(reading.error());
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(reading->fd()));
    if (!dir) return std::unexpected(LastError(what));
    reading->release();

    FolderListing listing{std::move(*folder), {}, std::nullopt};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) listing.readError = LastError("read folder " + Printable(path));
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        listing.entries.push_back({std::string(name), entry->d_type});
    }
    return listing;
}

} // namespace oxa::platform
