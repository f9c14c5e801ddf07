// RecoverCureJournals: what a process that died mid-cure left, completed or removed. A
// journal whose ".live" file is still locked belongs to a running cure and is left alone.
#include "cure_journal.h"
#include "oxa/platform/careful_write.h"

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

constexpr std::string_view kJournalSuffix = ".journal";

Result<File> OpenFolder(const std::string& path) {
    return AdoptDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                           "open " + Printable(path));
}

// Names each cure once, whatever mix of its files is left: ab.journal.new and ab.live both give
// ab. The list is complete before the caller starts to unlink, and is empty when the folder cannot
// be listed.
std::vector<std::string> Tokens(const File& folder) {
    std::set<std::string> tokens;
    // closedir closes the descriptor it works on, so it gets a duplicate and the caller's folder
    // stays open.
    const int fd = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return {};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        for (const std::string_view suffix :
             {".journal", ".journal.new", ".live", ".pages", ".pages.new"})
            if (name.size() > suffix.size() && name.ends_with(suffix)) {
                tokens.emplace(name.substr(0, name.size() - suffix.size()));
                break;
            }
    }
    ::closedir(dir);
    return {tokens.begin(), tokens.end()};
}

std::string TargetPath(const journal::Record& record) {
    return Printable(record.folder + "/" + record.name);
}

// Removes the regular file that has the copy's name. Before a swap that is the unused copy; after
// one it is the displaced original, and removing it completes the cure.
void RemoveCopy(const journal::Record& record) {
    auto folder = OpenFolder(record.workFolder);
    if (!folder) return;
    struct stat status {};
    if (::fstatat(folder->fd(), record.work.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
        ::unlinkat(folder->fd(), record.work.c_str(), 0);
        ::fsync(folder->fd());
    }
}

// Answers the log line; false in `finished` leaves the journal for a later start.
std::string RecoverInPlace(const File& journalFolder, const std::string& token,
                           const journal::Record& record, bool& finished) {
    // The default covers the outcomes after which nothing is left to do, and lets the caller
    // delete the copy and the journal. Only a locked target and a failed reopen or rewrite set it
    // to false.
    finished = true;
    const std::string target = TargetPath(record);
    auto folder = OpenFolder(record.folder);
    if (!folder) return "interrupted cure of " + target + ": folder gone; nothing to complete";
    // O_NONBLOCK keeps the open from waiting should a FIFO now have the name; the identity check
    // below then turns it away.
    auto file = AdoptDescriptor(::openat(folder->fd(), record.name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY),
                                "open");
    auto state = file ? StateOf(*file) : Result<FileState>(std::unexpected(file.error()));
    if (!state || !(state->identity == record.identity))
        return "interrupted cure of " + target + ": no longer the same file; left alone";
    if (::flock(file->fd(), LOCK_EX | LOCK_NB) != 0) {
        finished = false;
        return "interrupted cure of " + target +
               ": file locked by another process; retried at the next start";
    }
    auto workFolder = OpenFolder(record.workFolder);
    auto cured = workFolder ? AdoptDescriptor(::openat(workFolder->fd(), record.work.c_str(),
                                                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC),
                                              "open copy")
                            : Result<File>(std::unexpected(workFolder.error()));
    auto pages = journal::ReadPages(journalFolder, token + ".pages");
    std::string line;
    // Without the copy or the digests the state cannot be judged. That counts as changed, and the
    // content is not touched.
    const auto half =
        cured && pages ? journal::HalfWritten(*file, *cured, record, *pages) : Result<bool>(false);
    const bool writable = (record.mode & S_IWUSR) != 0;
    if (half && *half) {
        // ReopenForWriting is subject to the permission bits, so a read-only file is lent the
        // owner's write bit first.
        if (!writable) ::fchmod(file->fd(), record.mode | S_IWUSR);
        auto writer = journal::ReopenForWriting(*file, record.identity);
        // Starts again at the first byte; pages already cured get the same content once more.
        auto rewritten = writer ? journal::Rewrite(*cured, *writer, record.curedSize, [] {})
                                : Status(std::unexpected(writer.error()));
        if (rewritten) {
            line = "completed the interrupted cure of " + target;
        } else {
            finished = false;
            line = "interrupted cure of " + target + ": " + rewritten.error().message +
                   "; retried at the next start";
        }
    } else {
        line = "interrupted cure of " + target + ": changed since; left as it is";
    }
    // The rewrite may have stopped while the owner had write permission lent.
    auto now = StateOf(*file);
    // Only the exact lent mode is taken back: 0444 recorded and 0644 found gives 0444 again, while
    // a 0600 set by someone else stays.
    if (now && !writable && (now->mode & 07777) == (record.mode | S_IWUSR))
        ::fchmod(file->fd(), record.mode);
    return line;
}

} // namespace

// Takes the tokens one by one: lock the live file if there is one, read the journal, complete or
// drop the cure, then delete its files. The lock is held for the token's whole turn, so a second
// recovery running meanwhile skips it.
RecoveryReport RecoverCureJournals(const std::string& journalFolder) {
    RecoveryReport report;
    auto folder = OpenFolder(journalFolder);
    if (!folder) return report;
    for (const std::string& token : Tokens(*folder)) {
        const std::string live = token + ".live";
        auto liveFile = AdoptDescriptor(
            ::openat(folder->fd(), live.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC), live);
        if (liveFile) {
            if (::flock(liveFile->fd(), LOCK_EX | LOCK_NB) != 0) continue; // a running cure
            struct stat status {};
            // The cure may have ended between our open and our lock. Its live file is then
            // unlinked, and the lock we got is on a file without a name.
            if (::fstat(liveFile->fd(), &status) != 0 || status.st_nlink == 0)
                continue; // finished meanwhile
        }
        bool finished = true;
        auto record = journal::Read(*folder, token + std::string(kJournalSuffix));
        if (!record) {
            // Died before its first journal was in place: nothing of the user's was touched.
            if (record.error().code != ENOENT)
                report.lines.push_back("removed an unreadable cure journal " + token);
        } else if (record->kind == journal::kInPlace) {
            report.lines.push_back(RecoverInPlace(*folder, token, *record, finished));
        } else {
            // An in-place cure that died before its journal changed kind also lands here. Its
            // target was not yet written, so dropping the copy is enough.
            report.lines.push_back("removed the copy left by an interrupted cure of " +
                                   TargetPath(*record));
        }
        if (!finished) continue;
        // The copy goes while the journal still names it, so a crash in between can be picked up
        // later. The live file goes last because its lock guards the others.
        if (record) RemoveCopy(*record);
        for (const char* suffix : {".journal", ".journal.new", ".pages", ".pages.new", ".live"})
            ::unlinkat(folder->fd(), (token + suffix).c_str(), 0);
        ::fsync(folder->fd());
    }
    return report;
}

void AppendToLog(const std::string& path, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const std::size_t slash = path.rfind('/');
    // Creates the last folder level only; if the log still cannot be opened, the lines are
    // dropped.
    if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0700);
    auto log = AdoptDescriptor(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600), "log");
    if (!log) return;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = "";
    // One UTC stamp serves the whole batch; it stays empty when the conversion fails.
    if (::gmtime_r(&now, &utc)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string text;
    for (const std::string& line : lines)
        text += stamp + line + "\n";
    (void)::write(log->fd(), text.data(), text.size());
}

} // namespace oxa::platform
