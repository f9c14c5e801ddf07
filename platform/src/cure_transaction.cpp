// CureTransaction: the cure works on a copy; the commit makes the copy the file. See
// careful_write.h for the two commits and what a crash at each step leaves.
#include "cure_journal.h"
#include "oxa/platform/careful_write.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace oxa::platform {
namespace {

constexpr std::uint64_t kCopyChunk = 8u << 20; // copy_file_range per call; a step for the tests
constexpr std::size_t kReadChunk = 1u << 20;   // reads of the original for its page digests
constexpr std::string_view kWorkPrefix = ".oxa-cure-";

// Creates the missing levels from the top: /home/me/state tries /home, then /home/me, then the
// whole path. EEXIST is also what a plain file gives, so the last level is checked afterwards;
// lstat makes that check refuse a symbolic link.
Status EnsureFolder(const std::string& path) {
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(LastError("create " + Printable(level)));
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::unexpected(MakeError(ENOTDIR, Printable(path), "not a folder"));
    if (status.st_uid != ::geteuid())
        return std::unexpected(
            MakeError(kErrForeignOwner, Printable(path), "owned by another user"));
    return {};
}

Result<File> OpenFolder(const std::string& path) {
    return AdoptDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                           "open " + Printable(path));
}

// The folder's path as the kernel resolves it, so a later process finds it from any working folder.
Result<std::string> RealPathOf(const File& folder) {
    std::string link = "/proc/self/fd/" + std::to_string(folder.fd());
    std::string path(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete and counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return std::unexpected(LastError("readlink folder"));
    path.resize(static_cast<std::size_t>(n));
    return path;
}

// The kernel moves both offsets as it copies. A call may copy less than asked, so the loop runs on
// the offset and not on a number of chunks; a size of 0 copies nothing.
Status CopyContent(const File& from, const File& to, std::uint64_t size,
                   const std::function<void()>& step) {
    loff_t in = 0;
    loff_t out = 0;
    while (static_cast<std::uint64_t>(in) < size) {
        const auto want =
            static_cast<std::size_t>(std::min(kCopyChunk, size - static_cast<std::uint64_t>(in)));
        ssize_t n = ::copy_file_range(from.fd(), &in, to.fd(), &out, want, 0);
        // With these errors the kernel or the file system cannot copy the range itself, for
        // example between two file systems. The chunk then goes through memory, and both offsets
        // are moved by hand.
        if (n < 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            std::vector<std::byte> chunk(want);
            auto got = from.ReadAt(static_cast<std::uint64_t>(in), chunk);
            if (!got) return std::unexpected(got.error());
            if (auto put =
                    to.WriteAt(static_cast<std::uint64_t>(out), std::span(chunk).first(*got));
                !put)
                return put;
            n = static_cast<ssize_t>(*got);
            in += n;
            out += n;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(LastError("copy"));
        }
        // The source ended before size bytes were copied; going on would loop without progress.
        if (n == 0) return std::unexpected(MakeError(EIO, "copy", "file shorter than its size"));
        step();
    }
    return {};
}

// Extended attributes (ACLs included) of `from` onto `to`. The security namespace belongs to
// the system's policy, which labels the new file itself.
Status CopyAttributes(const File& from, const File& to) {
    const ssize_t length = ::flistxattr(from.fd(), nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP ? Status{} : std::unexpected(LastError("list attributes"));
    std::string names(static_cast<std::size_t>(length), '\0');
    const ssize_t listed = ::flistxattr(from.fd(), names.data(), names.size());
    if (listed < 0) return std::unexpected(LastError("list attributes"));
    names.resize(static_cast<std::size_t>(listed));
    // The list holds names each ended by a zero byte: user.a and user.bb take 15 bytes, and at
    // goes from 0 to 7 to 15.
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        const ssize_t size = ::fgetxattr(from.fd(), name.c_str(), nullptr, 0);
        if (size < 0) return std::unexpected(LastError("read attribute " + name));
        std::vector<char> value(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from.fd(), name.c_str(), value.data(), value.size());
        if (got < 0) return std::unexpected(LastError("read attribute " + name));
        // Failing to set any other attribute is an error, on which CommitSwap gives up the swap.
        // The in-place commit keeps the inode and so needs no copy of the attributes.
        if (::fsetxattr(to.fd(), name.c_str(), value.data(), static_cast<std::size_t>(got), 0) !=
                0 &&
            !name.starts_with("security."))
            return std::unexpected(LastError("copy attribute " + name));
    }
    return {};
}

} // namespace

// Builds up in order the state folder, the locked live file, the journal, the empty copy and its
// content. An early return destroys tx, and Discard then removes what exists by that point. The
// target is held by pointer and must outlive the transaction.
Result<CureTransaction> CureTransaction::Begin(const LockedFile& target, CarefulOptions options) {
    CureTransaction tx(target, std::move(options));
    tx.record_ = std::make_unique<journal::Record>();
    if (tx.options_.journalFolder.empty()) tx.options_.journalFolder = DefaultJournalFolder();
    if (auto made = EnsureFolder(tx.options_.journalFolder); !made)
        return std::unexpected(made.error());
    auto journalFolder = OpenFolder(tx.options_.journalFolder);
    if (!journalFolder) return std::unexpected(journalFolder.error());
    tx.journalFolder_ = std::move(*journalFolder);
    // Discard does nothing while the token is empty, so it is set before the first file is
    // created.
    tx.token_ = journal::RandomToken();

    // Held until the transaction ends: a recovery that can take it knows we are gone.
    const std::string live = tx.token_ + ".live";
    auto liveFile =
        AdoptDescriptor(::openat(tx.journalFolder_.fd(), live.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
                        "create " + live);
    if (!liveFile) return std::unexpected(liveFile.error());
    tx.live_ = std::move(*liveFile);
    if (::flock(tx.live_.fd(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(LastError("lock " + live));

    auto folderPath = RealPathOf(target.folder());
    if (!folderPath) return std::unexpected(folderPath.error());
    tx.record_->folder = *folderPath;
    tx.record_->name = target.name();
    tx.record_->work = std::string(kWorkPrefix) + tx.token_;
    // The kind stays swap and curedSize 0 until the commit; a recovery that finds them so only
    // removes the copy.
    tx.record_->identity = target.state().identity;
    tx.record_->size = target.state().size;
    tx.record_->mode = target.state().mode & 07777;

    // The copy goes beside the file (the swap needs that); a folder we may not write takes
    // it in the state folder, and the commit is in place. Journaled before it exists, so a
    // crash right after its creation still leaves a record of it.
    for (const bool beside : {true, false}) {
        // The second pass writes the journal again, since the record must name the state folder
        // before the copy is created there.
        tx.record_->workFolder = beside ? tx.record_->folder : tx.options_.journalFolder;
        if (auto written = journal::Write(tx.journalFolder_, tx.token_ + ".journal", *tx.record_);
            !written)
            return std::unexpected(written.error());
        tx.Step("journal");
        auto workFolder =
            beside ? AdoptDescriptor(::fcntl(target.folder().fd(), F_DUPFD_CLOEXEC, 3), "folder")
                   : OpenFolder(tx.options_.journalFolder);
        if (!workFolder) return std::unexpected(workFolder.error());
        const int fd = ::openat(workFolder->fd(), tx.record_->work.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a refusal to write beside the file leads to the second pass. Another error, or the
        // same refusal in the state folder, ends Begin.
        if (fd < 0 && beside && (errno == EACCES || errno == EPERM || errno == EROFS)) continue;
        auto work = AdoptDescriptor(fd, "create the cure's copy");
        if (!work) return std::unexpected(work.error());
        // Set only once the copy exists: Discard takes a valid workFolder_ as the sign that there
        // is a copy to unlink.
        tx.workFolder_ = std::move(*workFolder);
        tx.work_ = std::move(*work);
        break;
    }
    tx.workPath_ = tx.record_->workFolder + "/" + tx.record_->work;
    tx.Step("work-created");
    if (auto copied =
            CopyContent(target.file(), tx.work_, target.state().size, [&] { tx.Step("copy"); });
        !copied)
        return std::unexpected(copied.error());
    tx.Step("copied");
    return tx;
}

CureTransaction::CureTransaction(const LockedFile& target, CarefulOptions options)
    : target_(&target), options_(std::move(options)) {}

// The source loses its token and is marked finished, so its destructor removes nothing that now
// belongs to the new object. A moved-from string need not be empty, hence the exchange.
CureTransaction::CureTransaction(CureTransaction&& other) noexcept
    : target_(other.target_), options_(std::move(other.options_)),
      record_(std::move(other.record_)), token_(std::exchange(other.token_, {})),
      journalFolder_(std::move(other.journalFolder_)), live_(std::move(other.live_)),
      workFolder_(std::move(other.workFolder_)), workPath_(std::move(other.workPath_)),
      work_(std::move(other.work_)), state_(other.state_) {
    other.state_ = State::Finished;
}

CureTransaction::~CureTransaction() {
    Discard();
}

void CureTransaction::Step(std::string_view name) const {
    if (options_.onStep) options_.onStep(name);
}

// Cleans up by state. In Open no commit took effect, so the copy goes along with the journal
// files; in Finished the commit has dealt with the copy's name itself. The live file goes last
// because its lock covers the removal of the others, and the cleared token makes a second call do
// nothing.
void CureTransaction::Discard() noexcept {
    if (token_.empty()) return;
    // A rewrite cut off by an error stays journaled: the next start completes it.
    if (state_ == State::Interrupted) return;
    if (state_ == State::Open && workFolder_.valid())
        ::unlinkat(workFolder_.fd(), record_->work.c_str(), 0);
    for (const char* suffix : {".journal", ".pages", ".live"})
        ::unlinkat(journalFolder_.fd(), (token_ + suffix).c_str(), 0);
    token_.clear();
}

Status CureTransaction::Commit() {
    if (auto synced = work_.Sync(); !synced) return synced;
    auto cured = StateOf(work_);
    if (!cured) return std::unexpected(cured.error());
    // Taken from the copy now, because the cure may have made it longer or shorter than the
    // original.
    record_->curedSize = cured->size;
    Step("work-synced");
    const bool beside = record_->workFolder == record_->folder;
    // A swap changes one name only: with a second hard link, the other name would keep the old
    // content. It also needs the copy in the target's own folder.
    if (!options_.forceInPlace && beside && target_->state().links == 1) {
        auto swapped = CommitSwap();
        if (!swapped) return std::unexpected(swapped.error());
        if (*swapped) return {};
    }
    return CommitInPlace();
}

// Answers false when the swap cannot keep the file's owner or attributes, or the file system
// cannot swap: the caller then commits in place.
Result<bool> CureTransaction::CommitSwap() {
    const LockedFile& target = *target_;
    const FileState& original = target.state();
    // The owner comes before the mode because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if ((original.owner != ::geteuid() || original.group != ::getegid()) &&
        ::fchown(work_.fd(), original.owner, original.group) != 0)
        return false;
    if (::fchmod(work_.fd(), original.mode & 07777) != 0 || !CopyAttributes(target.file(), work_))
        return false;
    // Owner, mode and attributes changed after the sync in Commit and must be on disk before the
    // name leads to this file.
    if (auto synced = work_.Sync(); !synced) return std::unexpected(synced.error());
    Step("attributes");

    if (auto named = target.CheckStillNamed(); !named) return std::unexpected(named.error());
    // The exchange is atomic: the name leads to the old or the new file at every moment, and the
    // original lives on under the copy's name until the unlink below.
    if (::renameat2(target.folder().fd(), record_->work.c_str(), target.folder().fd(),
                    target.name().c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return false;
        return std::unexpected(LastError("swap"));
    }
    Step("swapped");
    // Another process may have put a file under the name between the check and the swap:
    // then that file is what we now hold under the copy's name, and it goes back.
    struct stat moved {};
    if (::fstatat(target.folder().fd(), record_->work.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(FileIdentity{static_cast<std::uint64_t>(moved.st_dev),
                       static_cast<std::uint64_t>(moved.st_ino)} == original.identity)) {
        ::renameat2(target.folder().fd(), record_->work.c_str(), target.folder().fd(),
                    target.name().c_str(), RENAME_EXCHANGE);
        ::fsync(target.folder().fd());
        return std::unexpected(MakeError(kErrChangedOnOpen, "change " + Printable(target.path()),
                                         "another file took its name"));
    }
    // The copy's name now leads to the original, so Discard must no longer treat it as an unused
    // copy. The folder is synced before the unlink, or a crash could lose the original while the
    // swap is not yet on disk.
    state_ = State::Finished;
    if (::fsync(target.folder().fd()) != 0) return std::unexpected(LastError("sync folder"));
    Step("folder-synced");
    ::unlinkat(target.folder().fd(), record_->work.c_str(), 0);
    ::fsync(target.folder().fd());
    Step("original-removed");
    return true;
}

// Saves what the recovery needs before it touches the content: first the digests, then the journal
// whose kind makes the recovery read them. A failure before the rewrite leaves the content as it
// was, and Discard drops the copy.
Status CureTransaction::CommitInPlace() {
    const LockedFile& target = *target_;
    const FileState& original = target.state();
    std::vector<journal::PageDigest> pages;
    pages.reserve(static_cast<std::size_t>(original.size / journal::kPageBytes + 1));
    std::vector<std::byte> chunk(kReadChunk);
    for (std::uint64_t offset = 0; offset < original.size;) {
        auto got = target.file().ReadAt(offset, chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        // A chunk is 256 pages, so full reads keep the digests in step with the page offsets of
        // HalfWritten. An original of 10000 bytes gives pages of 4096, 4096 and 1808 bytes.
        for (std::size_t at = 0; at < *got; at += journal::kPageBytes)
            pages.push_back(journal::DigestOfPage(std::span(chunk).subspan(
                at, std::min<std::size_t>(journal::kPageBytes, *got - at))));
        offset += *got;
    }
    if (auto written = journal::WritePages(journalFolder_, token_ + ".pages", pages); !written)
        return written;
    Step("pages");
    // This write also brings curedSize to the disk, which was still 0 in the journal written by
    // Begin.
    record_->kind = std::string(journal::kInPlace);
    if (auto written = journal::Write(journalFolder_, token_ + ".journal", *record_); !written)
        return written;
    Step("journal-in-place");

    // A file of mode 0444 is lent the owner's write bit and becomes 0644, so that ReopenForWriting
    // gets past the permission check. The journal already holds 0444, from which a recovery can
    // restore it.
    const bool madeWritable = (original.mode & S_IWUSR) == 0;
    if (madeWritable && ::fchmod(target.file().fd(), (original.mode & 07777) | S_IWUSR) != 0)
        return std::unexpected(LastError("make writable"));
    const auto restoreMode = [&] {
        if (madeWritable) ::fchmod(target.file().fd(), original.mode & 07777);
    };
    Step("writable");
    auto writer = journal::ReopenForWriting(target.file(), original.identity);
    if (!writer) {
        restoreMode();
        return std::unexpected(writer.error());
    }
    // Room for the whole result first, so a full disk stops the rewrite before it starts. The
    // size stays: the recovery tells written pages from unwritten ones by the file's length.
    if (record_->curedSize > original.size &&
        ::fallocate(writer->fd(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(record_->curedSize)) !=
            0 &&
        errno != EOPNOTSUPP) {
        restoreMode();
        return std::unexpected(LastError("reserve space"));
    }
    // Set before the first byte is written: a failure from here on may leave old and new pages
    // mixed, and completing them takes the copy, which Discard now keeps. That error return leaves
    // the lent mode as well; RecoverInPlace takes it back.
    state_ = State::Interrupted;
    if (auto rewritten =
            journal::Rewrite(work_, *writer, record_->curedSize, [&] { Step("rewrite"); });
        !rewritten)
        return rewritten;
    Step("rewritten");
    restoreMode();
    Step("mode-restored");
    // The rewritten content is synced by now, so the copy can go; the journal files follow in
    // Discard.
    state_ = State::Finished;
    ::unlinkat(workFolder_.fd(), record_->work.c_str(), 0);
    return {};
}

} // namespace oxa::platform
