#include "oxa/platform/file_write.h"

#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/tempdir.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {

namespace {

Status SyncFolderOf(const std::string& path) {
    std::string folder(ParentFolder(path));
    if (folder.empty()) folder = ".";
    auto dir = OpenFile(folder, O_RDONLY | O_DIRECTORY);
    if (!dir) return std::unexpected(dir.error());
    return dir->Sync();
}

} // namespace

Status ReplaceFile(const std::string& path, std::span<const std::byte> contents, unsigned mode) {
    const std::span<const std::byte> parts[] = {contents};
    return ReplaceFile(path, parts, mode);
}

Status ReplaceFile(const std::string& path, std::span<const std::span<const std::byte>> parts,
                   unsigned mode, bool sync) {
    std::string folder(ParentFolder(path));
    if (folder.empty()) folder = ".";
    const std::string prefix = "." + std::string(FileName(path)) + ".new.";
    auto temp = TempFile::CreateUnique(folder, prefix);
    if (!temp) return std::unexpected(temp.error());
    std::uint64_t at = 0;
    for (const auto part : parts) {
        if (auto ok = temp->file().WriteAt(at, part); !ok) return ok;
        at += part.size();
    }
    if (::fchmod(temp->file().fd(), static_cast<mode_t>(mode)) != 0) {
        return std::unexpected(LastError("chmod " + Printable(temp->path())));
    }
    if (sync) {
        if (auto ok = temp->file().Sync(); !ok) return ok;
    }
    if (::rename(temp->path().c_str(), path.c_str()) != 0) {
        return std::unexpected(LastError("rename " + Printable(temp->path())));
    }
    temp->Keep();
    return sync ? SyncFolderOf(path) : Status{};
}

Status AppendToFile(const std::string& path, std::span<const std::byte> data, unsigned mode) {
    auto file = OpenFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, mode);
    if (!file) return std::unexpected(file.error());
    for (;;) {
        const ssize_t n = ::write(file->fd(), data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(LastError("write " + Printable(path)));
        if (static_cast<std::size_t>(n) != data.size()) {
            return std::unexpected(MakeError(ENOSPC, "write " + Printable(path), "short write"));
        }
        return {};
    }
}

Status CreateFolder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
    if (errno == EEXIST && FolderExists(path)) return {};
    return std::unexpected(LastError("mkdir " + Printable(path)));
}

} // namespace oxa::platform
