#include "oxa/platform/pending.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";

// How an entry ended: deleted (or already gone), skipped (not the recorded file; dropped),
// failed (kept for the next boot).
enum class Outcome { Deleted, Skipped, Failed };
struct EntryResult {
    Outcome outcome = Outcome::Deleted;
    Error error{};
};

EntryResult Skip(const PendingDeletion& entry, std::string_view why) {
    return {Outcome::Skipped, MakeError(kErrChangedOnOpen, "skip " + Printable(entry.path), why)};
}

EntryResult Fail(Error error) {
    return {Outcome::Failed, std::move(error)};
}

// The folder of `path`, reached without following a symlink in any component.
Result<File> OpenFolderNoSymlinks(const std::string& folder) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
    return AdoptDescriptor(static_cast<int>(fd), "open " + Printable(folder));
}

FileIdentity IdentityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

EntryResult DeleteRecordedFile(const PendingDeletion& entry) {
    if (entry.sha256.empty()) return Skip(entry, "recorded without the file's identity");
    const std::size_t slash = entry.path.rfind('/');
    if (entry.path.empty() || entry.path.front() != '/' || slash == std::string::npos ||
        slash + 1 == entry.path.size())
        return Skip(entry, "not an absolute file path");
    const std::string name = entry.path.substr(slash + 1);
    auto folder = OpenFolderNoSymlinks(slash == 0 ? "/" : entry.path.substr(0, slash));
    if (!folder) {
        if (folder.error().code == ENOENT) return {}; // the folder and the file are gone
        if (folder.error().code == ELOOP || folder.error().code == ENOTDIR)
            return Skip(entry, "the path leads through a symbolic link");
        return Fail(folder.error());
    }
    struct stat named {};
    if (::fstatat(folder->fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return Fail(LastError("stat " + Printable(entry.path)));
    }
    if (!S_ISREG(named.st_mode)) return Skip(entry, "not a regular file");
    if (!(IdentityOf(named) == entry.identity)) return Skip(entry, "another file has the name");
    auto file = AdoptDescriptor(::openat(folder->fd(), name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY),
                                "open " + Printable(entry.path));
    if (!file) return Fail(file.error());
    auto state = StateOf(*file);
    if (!state) return Fail(state.error());
    if (!(state->identity == entry.identity) || state->size != entry.size ||
        state->modifiedNs != entry.modifiedNs)
        return Skip(entry, "changed since it was recorded");
    auto digest = Sha256Of(*file);
    if (!digest) return Fail(digest.error());
    if (HexOf(*digest) != entry.sha256)
        return Skip(entry, "its content is not the recorded file's");
    // Checked again just before the unlink: the name still leads to the file we hashed.
    if (::fstatat(folder->fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(IdentityOf(named) == entry.identity))
        return Skip(entry, "another file has the name");
    if (::unlinkat(folder->fd(), name.c_str(), 0) != 0)
        return Fail(LastError("delete " + Printable(entry.path)));
    return {};
}

} // namespace

Result<std::string> CurrentBootId() {
    if (const char* id = std::getenv("OXA_TEST_BOOT_ID"); id && *id) return std::string(id);
    std::ifstream in(kBootIdFile);
    std::string id;
    if (!std::getline(in, id) || id.empty()) {
        return std::unexpected(Error{EIO, std::string("read ") + kBootIdFile});
    }
    return id;
}

Status ScheduleDeletion(PendingStore& store, std::string_view path, std::string_view bootId,
                        const FileState* expected) {
    if (path.empty()) return std::unexpected(Error{EINVAL, "schedule deletion: empty path"});
    std::string absolute(path);
    if (absolute.front() != '/') {
        std::string cwd(4096, '\0');
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE) return std::unexpected(LastError("getcwd"));
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(cwd.find('\0'));
        absolute = cwd + "/" + absolute;
    }
    auto file = AdoptDescriptor(
        ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY),
        "open " + Printable(absolute));
    if (!file) return std::unexpected(file.error());
    auto state = StateOf(*file);
    if (!state) return std::unexpected(state.error());
    if (!S_ISREG(state->mode))
        return std::unexpected(
            MakeError(kErrNotRegularFile, "schedule deletion", "not a regular file"));
    if (expected != nullptr && !state->SameAs(*expected))
        return std::unexpected(
            MakeError(kErrChangedOnOpen, "schedule deletion", "not the scanned file"));
    auto digest = Sha256Of(*file);
    if (!digest) return std::unexpected(digest.error());
    PendingDeletion entry;
    entry.bootId = std::string(bootId);
    entry.path = std::move(absolute);
    entry.identity = state->identity;
    entry.size = state->size;
    entry.modifiedNs = state->modifiedNs;
    entry.sha256 = HexOf(*digest);
    return store.Add(entry);
}

Result<PendingReport> RunPendingDeletions(PendingStore& store, std::string_view currentBootId) {
    PendingReport report;
    auto updated = store.Update([&](const PendingDeletion& entry) {
        if (entry.bootId == currentBootId) {
            ++report.deferred;
            return true;
        }
        EntryResult result = DeleteRecordedFile(entry);
        switch (result.outcome) {
        case Outcome::Failed:
            report.failed.emplace_back(entry.path, std::move(result.error));
            return true;
        case Outcome::Skipped:
            report.skipped.emplace_back(entry.path, std::move(result.error));
            return false;
        case Outcome::Deleted:
            break;
        }
        report.deleted.push_back(entry.path);
        return false;
    });
    if (!updated) return std::unexpected(updated.error());
    return report;
}

} // namespace oxa::platform
