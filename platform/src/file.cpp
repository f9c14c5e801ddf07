#include "oxa/platform/file.h"

#include "file_kind.h"
#include "limits.h"
#include "path_at.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// The kernel takes off_t offsets; an offset or end past its range is refused, not wrapped.
bool FitsOffset(std::uint64_t offset, std::size_t length) {
    return offset <= kMaxOffset && kMaxOffset - offset >= length;
}

std::string Quoted(std::string_view verb, const std::string& path) {
    return std::string(verb) + " " + Printable(path);
}

} // namespace

File::File(File&& other) noexcept : fd_(other.release()) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.release();
    }
    return *this;
}

File::~File() {
    Close();
}

int File::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void File::Close() {
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<std::size_t> File::ReadAt(std::uint64_t offset, std::span<std::byte> out) const {
    return ReadAtDescriptor(fd_, offset, out);
}

Result<std::size_t> ReadAtDescriptor(int fd, std::uint64_t offset, std::span<std::byte> out) {
    if (!FitsOffset(offset, out.size()))
        return std::unexpected(MakeError(EINVAL, "read", "offset out of range"));
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min(out.size() - done, limits::kMaxIoChunk);
        const ssize_t n = ::pread(fd, out.data() + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(LastError("read"));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

Status LockExclusive(const File& file, std::string_view what) {
    while (::flock(file.fd(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return std::unexpected(LastError(std::string("flock ") + std::string(what)));
    }
    return {};
}

TerminalInfo ProbeTerminal(std::FILE* stream) {
    TerminalInfo info;
    const int fd = stream != nullptr ? ::fileno(stream) : -1;
    if (fd < 0 || ::isatty(fd) != 1) return info;
    info.isTerminal = true;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) info.columns = size.ws_col;
    return info;
}

Status File::WriteAt(std::uint64_t offset, std::span<const std::byte> data) const {
    if (!FitsOffset(offset, data.size()))
        return std::unexpected(MakeError(EINVAL, "write", "offset out of range"));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t chunk = std::min(data.size() - done, limits::kMaxIoChunk);
        const ssize_t n =
            ::pwrite(fd_, data.data() + done, chunk, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(LastError("write"));
        }
        if (n == 0) return std::unexpected(MakeError(EIO, "write", "no progress"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::uint64_t> File::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(LastError("fstat"));
    return static_cast<std::uint64_t>(st.st_size);
}

Status File::Truncate(std::uint64_t size) const {
    if (size > kMaxOffset)
        return std::unexpected(MakeError(EINVAL, "truncate", "size out of range"));
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return std::unexpected(LastError("truncate"));
    }
    return {};
}

Status File::Sync() const {
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return std::unexpected(LastError("fsync"));
    }
    return {};
}

Result<File> AdoptDescriptor(int fd, std::string_view what) {
    if (fd < 0) return std::unexpected(LastError(what));
    if (fd > STDERR_FILENO) return File(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    ::close(fd);
    if (moved < 0) {
        errno = err;
        return std::unexpected(LastError(what));
    }
    return File(moved);
}

Result<File> OpenFile(const std::string& path, int flags, unsigned mode) {
    return AdoptDescriptor(::open(path.c_str(), flags | O_CLOEXEC, mode), Quoted("open", path));
}

Result<File> OpenForScan(const std::string& path, bool writable) {
    const std::string what = Quoted("open", path);
    auto at = LocatePath(path); // any length
    if (!at) return std::unexpected(at.error());
    const char* name = at->name.c_str();
    struct stat checked {};
    if (::fstatat(at->dir(), name, &checked, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(LastError(what));
    const bool isLink = S_ISLNK(checked.st_mode);
    if (isLink) {
        if (writable)
            return std::unexpected(
                MakeError(ELOOP, what, "is a symbolic link; changes are never made through one"));
        if (::fstatat(at->dir(), name, &checked, 0) != 0) return std::unexpected(LastError(what));
    }
    if (!S_ISREG(checked.st_mode))
        return std::unexpected(
            MakeError(kErrNotRegularFile, what,
                      std::string("not a regular file but a ") + FileKind(checked.st_mode)));

    // O_NONBLOCK and O_NOCTTY only matter if the object was swapped for a FIFO or a terminal
    // after the check above: the open then neither blocks nor takes a controlling terminal,
    // and the identity check below refuses it.
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (isLink ? 0 : O_NOFOLLOW);
    auto file = AdoptDescriptor(::openat(at->dir(), name, flags), what);
    if (!file) return file;
    struct stat opened {};
    if (::fstat(file->fd(), &opened) != 0) return std::unexpected(LastError(what));
    if (!S_ISREG(opened.st_mode) || opened.st_dev != checked.st_dev ||
        opened.st_ino != checked.st_ino)
        return std::unexpected(MakeError(kErrChangedOnOpen, what, "file changed while opening"));
    const int status = ::fcntl(file->fd(), F_GETFL);
    if (status < 0 || ::fcntl(file->fd(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return std::unexpected(LastError(what));
    return file;
}

Result<FileIdentity> Identity(const File& file) {
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0) return std::unexpected(LastError("fstat"));
    return FileIdentity{st.st_dev, st.st_ino};
}

Result<FileIdentity> Identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(LastError(Quoted("lstat", path)));
    return FileIdentity{st.st_dev, st.st_ino};
}

namespace {

// stat(2) for a path of any length.
bool StatAnyLength(const std::string& path, struct stat& st) {
    const auto at = LocatePath(path);
    return at && ::fstatat(at->dir(), at->name.c_str(), &st, 0) == 0;
}

} // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return StatAnyLength(path, st) && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return StatAnyLength(path, st) && S_ISDIR(st.st_mode);
}

bool ExistsNotFolder(const std::string& path) {
    // stat needs only search permission on the folders: a file that cannot be read, or that
    // another program holds open, still exists.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Status DeleteFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(LastError(Quoted("delete", path)));
    return {};
}

Result<bool> IsReadOnly(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(LastError(Quoted("stat", path)));
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Status SetReadOnly(const std::string& path, bool readOnly) {
    const std::string what = Quoted("chmod", path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(LastError(what));
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (::chmod(path.c_str(), mode) != 0) return std::unexpected(LastError(what));
    return {};
}

Result<std::vector<std::byte>> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    auto file = OpenForScan(path);
    if (!file) return std::unexpected(file.error());
    auto size = file->Size();
    if (!size) return std::unexpected(size.error());
    const auto tooLarge = [&] {
        return std::unexpected(MakeError(kErrTooLarge, Quoted("read", path),
                                         "larger than " + std::to_string(maxBytes) + " bytes"));
    };
    if (*size > maxBytes) return tooLarge();
    // The size is a hint: the file may grow or shrink while it is read.
    constexpr std::size_t kChunk = 64 * 1024;
    std::vector<std::byte> data;
    data.reserve(static_cast<std::size_t>(*size));
    for (;;) {
        const std::size_t have = data.size();
        data.resize(have + kChunk);
        auto n = file->ReadAt(have, std::span(data).subspan(have));
        if (!n) return std::unexpected(n.error());
        data.resize(have + *n);
        if (data.size() > maxBytes) return tooLarge();
        if (*n < kChunk) return data;
    }
}

} // namespace oxa::platform
