#include "oxa/platform/tempdir.h"

#include "file_kind.h"
#include "limits.h"
#include "oxa/platform/path.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace oxa::platform {

namespace {

// Makes `name` inside the open folder `parent` a private folder of ours and opens it. The
// checks use lstat semantics (fstatat without following) and the open refuses a symlink, so a
// swap between check and open is caught by comparing identities.
Result<File> PrivateFolder(const File& parent, const std::string& name, const std::string& path,
                           bool create = true) {
    const std::string what = "temporary folder " + Printable(path);
    if (create && ::mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(LastError(what));
    struct stat checked {};
    if (::fstatat(parent.fd(), name.c_str(), &checked, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(LastError(what));
    if (S_ISLNK(checked.st_mode))
        return std::unexpected(MakeError(ELOOP, what, "is a symbolic link; refusing to use it"));
    if (!S_ISDIR(checked.st_mode))
        return std::unexpected(MakeError(
            ENOTDIR, what, std::string("is a ") + FileKind(checked.st_mode) + ", not a folder"));
    const uid_t me = ::geteuid();
    if (checked.st_uid != me)
        return std::unexpected(MakeError(kErrForeignOwner, what,
                                         "owned by uid " + std::to_string(checked.st_uid) +
                                             ", not by uid " + std::to_string(me)));
    auto folder = AdoptDescriptor(
        ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), what);
    if (!folder) return folder;
    struct stat opened {};
    if (::fstat(folder->fd(), &opened) != 0) return std::unexpected(LastError(what));
    if (opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino)
        return std::unexpected(MakeError(kErrChangedOnOpen, what, "changed while opening"));
    // Ours but too open (made by an older run under another umask): tighten it.
    if ((opened.st_mode & 077) != 0 && ::fchmod(folder->fd(), 0700) != 0)
        return std::unexpected(LastError(what));
    return folder;
}

struct ProcessFolder {
    std::mutex mutex;
    std::string path;
    pid_t owner = 0;
    File lock; // flock(2) held while the process lives

    // Static destruction runs at exit(); rmdir only succeeds when the folder is empty.
    ~ProcessFolder() {
        if (!path.empty() && owner == ::getpid()) ::rmdir(path.c_str());
    }
};

ProcessFolder& TheProcessFolder() {
    static ProcessFolder folder;
    return folder;
}

std::string RandomSuffix() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t value = generator();
    std::string out(16, '0');
    for (char& c : out) {
        c = kHex[value & 15];
        value >>= 4;
    }
    return out;
}

} // namespace

std::string TempBase() {
    for (const char* name : {"OXA_TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "/tmp";
}

namespace {

// `base`/OxaMotor-<uid>, made private and opened.
struct UserFolder {
    File folder;
    std::string path;
};

Result<UserFolder> OpenUserFolder(const std::string& base, bool create = true) {
    auto baseFolder = OpenFile(base, O_RDONLY | O_DIRECTORY);
    if (!baseFolder)
        return std::unexpected(MakeError(baseFolder.error().code, "temporary folder base",
                                         baseFolder.error().message));
    const std::string userName = "OxaMotor-" + std::to_string(::geteuid());
    const std::string userPath = JoinPath(base, userName);
    auto user = PrivateFolder(*baseFolder, userName, userPath, create);
    if (!user) return std::unexpected(user.error());
    return UserFolder{std::move(*user), userPath};
}

Result<std::string> PrivateSubfolder(const std::string& base, const std::string& name,
                                     bool create = true) {
    auto user = OpenUserFolder(base, create);
    if (!user) return std::unexpected(user.error());
    const std::string path = JoinPath(user->path, name);
    auto folder = PrivateFolder(user->folder, name, path, create);
    if (!folder) return std::unexpected(folder.error());
    return path;
}

} // namespace

Result<std::string> CreateProcessTempFolder(const std::string& base) {
    return PrivateSubfolder(base, std::to_string(::getpid()));
}

Result<std::string> UserCacheFolder(const std::string& base, bool create) {
    return PrivateSubfolder(base, "cache", create);
}

Result<std::string> ProcessTempFolder() {
    ProcessFolder& state = TheProcessFolder();
    std::lock_guard lock(state.mutex);
    const pid_t me = ::getpid();
    if (!state.path.empty() && state.owner == me) return state.path;
    auto created = CreateProcessTempFolder(TempBase());
    if (!created) return created;
    state.path = *created;
    state.owner = me;
    state.lock = File(::open(state.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (state.lock.valid()) ::flock(state.lock.fd(), LOCK_EX | LOCK_NB);
    return state.path;
}

namespace {

// Deletes what is inside the open folder `folder`, never following a symlink; folders nested
// deeper than `depth` are left (ours are one level deep).
void EmptyFolder(int folder, int depth) {
    const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 3);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            if (depth <= 0) continue;
            const int inner =
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) continue;
            EmptyFolder(inner, depth - 1);
            ::close(inner);
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

bool ProcessGone(const std::string& name) {
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

void RemoveProcessTempFolder() {
    ProcessFolder& state = TheProcessFolder();
    std::lock_guard lock(state.mutex);
    if (state.path.empty() || state.owner != ::getpid() || !state.lock.valid()) return;
    EmptyFolder(state.lock.fd(), 4);
    ::rmdir(state.path.c_str());
}

std::vector<std::string> RemoveDeadProcessFolders(const std::string& base) {
    std::vector<std::string> removed;
    auto opened = OpenUserFolder(base);
    if (!opened) return removed;
    const File* user = &opened->folder;
    const std::string& userPath = opened->path;
    const int listing = ::fcntl(user->fd(), F_DUPFD_CLOEXEC, 3);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        return removed;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        if (!ProcessGone(name)) continue;
        File folder(
            ::openat(user->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A live process in another pid namespace still holds its lock.
        if (!folder.valid() || ::flock(folder.fd(), LOCK_EX | LOCK_NB) != 0) continue;
        EmptyFolder(folder.fd(), 4);
        if (::unlinkat(user->fd(), name.c_str(), AT_REMOVEDIR) == 0)
            removed.push_back(JoinPath(userPath, name));
    }
    return removed;
}

Result<TempFile> TempFile::Create(const std::string& path) {
    auto file = AdoptDescriptor(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600),
        "create " + Printable(path));
    if (!file) return std::unexpected(file.error());
    return TempFile(path, std::move(*file));
}

Result<TempFile> TempFile::CreateUnique(const std::string& folder, std::string_view prefix) {
    for (int attempt = 0;; ++attempt) {
        auto created = Create(JoinPath(folder, std::string(prefix) + RandomSuffix()));
        if (created || created.error().code != EEXIST || attempt + 1 >= limits::kTempNameAttempts)
            return created;
    }
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)), keep_(other.keep_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        Discard();
        path_ = std::exchange(other.path_, {});
        file_ = std::move(other.file_);
        keep_ = other.keep_;
    }
    return *this;
}

TempFile::~TempFile() {
    Discard();
}

void TempFile::Discard() noexcept {
    file_.Close();
    if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Status TempFile::Remove() {
    file_.Close();
    if (path_.empty()) return {};
    const std::string path = std::exchange(path_, {});
    if (::unlink(path.c_str()) != 0) return std::unexpected(LastError("delete " + Printable(path)));
    return {};
}

} // namespace oxa::platform
