#include "cure_file.h"

#include "signature_limits.h"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oxa::engine::signatures {
namespace {

using platform::File;
using platform::Status;

Status CopyFile(const File& from, const File& to, std::uint64_t size) {
    std::vector<std::byte> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFileCopyChunk)));
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, chunk.size()));
        auto got = from.ReadAt(done, std::span(chunk).first(want));
        if (!got) return std::unexpected(got.error());
        if (*got != want)
            return std::unexpected(platform::MakeError(EIO, "backup copy", "file shorter than its size"));
        if (auto put = to.WriteAt(done, std::span(chunk).first(want)); !put) return put;
        done += want;
    }
    return {};
}

// The file under its name for the restore: opened when it is the cured file, created again
// when the cure removed it; another file under that name is never written.
platform::Result<File> OpenForRestore(const CureTarget& target) {
    int fd = ::open(target.path().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    bool created = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    target.mode() & 07777);
        created = true;
    }
    if (fd < 0) return std::unexpected(platform::LastError("open " + target.path()));
    auto file = platform::AdoptDescriptor(fd, "restore");
    if (!file) return file;
    if (!created) {
        auto identity = platform::Identity(*file);
        if (!identity) return std::unexpected(identity.error());
        if (!(*identity == target.identity()))
            return std::unexpected(platform::MakeError(platform::kErrChangedOnOpen, target.path(),
                                                       "another file took the cured file's name"));
    }
    return file;
}

} // namespace

std::optional<CureTarget> CureTarget::Open(const std::string& path,
                                           const std::optional<platform::FileIdentity>& scanned) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    auto file = platform::AdoptDescriptor(fd, "cure");
    if (!file) return std::nullopt;
    struct stat status {};
    if (::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    CureTarget target;
    target.identity_ = {static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)};
    if (scanned && !(*scanned == target.identity_)) return std::nullopt;
    target.path_ = path;
    target.file_ = std::move(*file);
    target.size_ = static_cast<std::uint64_t>(status.st_size);
    target.mode_ = status.st_mode;
    return target;
}

WritableMode::WritableMode(const CureTarget& target) : target_(target) {
    if ((target.mode() & S_IWUSR) == 0)
        changed_ = ::fchmod(target.file().fd(), (target.mode() & 07777) | S_IWUSR) == 0;
}

WritableMode::~WritableMode() {
    // Every way out, failures included: the user's file keeps its mode. The cured file may
    // have been created again by the restore; its name then gets the mode too.
    if (!changed_) return;
    ::fchmod(target_.file().fd(), target_.mode() & 07777);
    struct stat status {};
    if (::lstat(target_.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 07777) != (target_.mode() & 07777)) {
        const int fd = ::open(target_.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            ::fchmod(fd, target_.mode() & 07777);
            ::close(fd);
        }
    }
}

std::optional<CureBackup> CureBackup::Take(const CureTarget& target, std::int32_t handle,
                                           const TEngineFunctions& services,
                                           const std::string& tempFolder) {
    CureBackup backup(handle, services);
    backup.size_ = target.size();
    if (target.size() <= kMemoryBackupLimit) {
        void* block = nullptr;
        if (services.AllocateMemory == nullptr || services.FreeMemory == nullptr ||
            services.AllocateMemory(handle, &block, static_cast<std::uint32_t>(target.size())) != 0)
            return std::nullopt;
        backup.block_ = static_cast<std::uint8_t*>(block);
        const std::span bytes(reinterpret_cast<std::byte*>(backup.block_), target.size());
        auto got = target.file().ReadAt(0, bytes);
        if (!got || *got != target.size()) return std::nullopt;
        return backup;
    }
    if (tempFolder.empty()) return std::nullopt;
    auto copy = platform::TempFile::CreateUnique(tempFolder, "cure-backup-");
    if (!copy) return std::nullopt;
    if (!CopyFile(target.file(), copy->file(), target.size())) return std::nullopt;
    backup.copy_ = std::move(*copy);
    return backup;
}

CureBackup::CureBackup(CureBackup&& other) noexcept
    : handle_(other.handle_), services_(other.services_), block_(other.block_),
      copy_(std::move(other.copy_)), size_(other.size_) {
    other.block_ = nullptr;
    other.copy_.reset();
}

CureBackup::~CureBackup() {
    if (block_ != nullptr) services_->FreeMemory(handle_, block_);
}

platform::Status CureBackup::RestoreTo(const CureTarget& target) const {
    auto file = OpenForRestore(target);
    if (!file) return std::unexpected(file.error());
    if (block_ != nullptr) {
        const std::span bytes(reinterpret_cast<const std::byte*>(block_), size_);
        if (auto put = file->WriteAt(0, bytes); !put) return put;
    } else if (copy_) {
        if (auto put = CopyFile(copy_->file(), *file, size_); !put) return put;
    }
    if (auto cut = file->Truncate(size_); !cut) return cut;
    return file->Sync();
}

} // namespace oxa::engine::signatures
