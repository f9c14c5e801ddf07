// The locked file, its state and deletion by identity. The cure itself is in
// cure_transaction.cpp, the recovery of interrupted cures in cure_recovery.cpp.
#include "oxa/platform/careful_write.h"

#include "oxa/platform/pending.h"
#include "path_at.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oxa::platform {
namespace {

constexpr std::chrono::milliseconds kLockPoll{20};
constexpr std::size_t kDigestChunk = 1u << 20;

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileState FromStat(const struct stat& status) {
    FileState state;
    state.identity = {static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
    state.size = static_cast<std::uint64_t>(status.st_size);
    state.modifiedNs = Nanoseconds(status.st_mtim);
    state.changedNs = Nanoseconds(status.st_ctim);
    state.mode = status.st_mode;
    state.links = static_cast<std::uint32_t>(status.st_nlink);
    state.owner = status.st_uid;
    state.group = status.st_gid;
    return state;
}

// "a/b/c" -> ("a/b", "c"); "c" -> (".", "c"); "/c" -> ("/", "c"). Only '/' separates: on
// Linux '\' is part of a name.
bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return !name.empty() && name != "." && name != "..";
}

Error Changed(const std::string& path, std::string_view why) {
    return MakeError(kErrChangedOnOpen, "change " + Printable(path), why);
}

Status TakeLock(const File& file, const std::string& path, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(LastError("lock " + Printable(path)));
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(MakeError(kErrBusy, "lock " + Printable(path),
                                             "another process is changing the file"));
        std::this_thread::sleep_for(kLockPoll);
    }
    return {};
}

} // namespace

bool FileState::SameAs(const FileState& other) const {
    return identity == other.identity && size == other.size && modifiedNs == other.modifiedNs &&
           changedNs == other.changedNs;
}

Result<FileState> StateOf(const File& file) {
    return StateOfDescriptor(file.fd());
}

Result<FileState> StateOfDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::unexpected(LastError("fstat"));
    return FromStat(status);
}

Result<FileState> StateOf(const std::string& path) {
    struct stat status {};
    const auto at = LocatePath(path); // any length
    if (!at) return std::unexpected(at.error());
    if (::fstatat(at->dir(), at->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(LastError("lstat " + Printable(path)));
    return FromStat(status);
}

Result<Sha256> Sha256Of(const File& file) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(MakeError(ENOMEM, "sha-256", "no digest context"));
    std::vector<std::byte> chunk(kDigestChunk);
    for (std::uint64_t offset = 0;;) {
        auto got = file.ReadAt(offset, chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        EVP_DigestUpdate(context.get(), chunk.data(), *got);
        offset += *got;
    }
    Sha256 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

std::string HexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string DefaultJournalFolder() {
    return ProductDataFolder() + "/journal";
}

Result<LockedFile> LockedFile::Open(const std::string& path, const FileState& scanned,
                                    std::chrono::milliseconds wait) {
    LockedFile locked;
    locked.path_ = path;
    if (!SplitPath(path, locked.folderPath_, locked.name_))
        return std::unexpected(MakeError(EINVAL, "change " + Printable(path), "not a file name"));
    auto folder = AdoptDescriptor(
        ::open(locked.folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), "open folder");
    if (!folder) return std::unexpected(folder.error());
    locked.folder_ = std::move(*folder);
    auto file = AdoptDescriptor(::openat(locked.folder_.fd(), locked.name_.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY),
                                "open " + Printable(path));
    if (!file) return std::unexpected(file.error());
    locked.file_ = std::move(*file);
    auto before = StateOf(locked.file_);
    if (!before) return std::unexpected(before.error());
    if (!S_ISREG(before->mode)) return std::unexpected(Changed(path, "not a regular file"));
    if (!before->SameAs(scanned))
        return std::unexpected(Changed(path, "not the file that was scanned"));
    if (auto lock = TakeLock(locked.file_, path, wait); !lock) return std::unexpected(lock.error());
    // Checked again under the lock: a cure that held it before us has changed or replaced it.
    auto after = StateOf(locked.file_);
    if (!after) return std::unexpected(after.error());
    if (!after->SameAs(scanned) || after->links == 0)
        return std::unexpected(Changed(path, "changed by another process since it was scanned"));
    locked.state_ = *after;
    if (auto named = locked.CheckStillNamed(); !named) return std::unexpected(named.error());
    return locked;
}

Status LockedFile::CheckStillNamed() const {
    struct stat status {};
    if (::fstatat(folder_.fd(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(LastError("stat " + Printable(path_)));
    const FileIdentity named{static_cast<std::uint64_t>(status.st_dev),
                             static_cast<std::uint64_t>(status.st_ino)};
    if (!(named == state_.identity))
        return std::unexpected(Changed(path_, "another file took its name"));
    return {};
}

Status DeleteLocked(const LockedFile& target) {
    if (auto named = target.CheckStillNamed(); !named) return named;
    if (::unlinkat(target.folder().fd(), target.name().c_str(), 0) != 0)
        return std::unexpected(LastError("delete " + Printable(target.path())));
    (void)::fsync(target.folder().fd());
    return {};
}

Status DeleteScannedFile(const std::string& path, const FileState& scanned,
                         std::chrono::milliseconds wait) {
    auto locked = LockedFile::Open(path, scanned, wait);
    if (!locked) return std::unexpected(locked.error());
    return DeleteLocked(*locked);
}

} // namespace oxa::platform
