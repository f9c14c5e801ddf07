// Changes to a user's file (cure, deletion) go through here, and only here.
//
// Every change starts from a LockedFile: the file opened without following a symlink in its
// last component, held under an exclusive lock for the whole change, and checked under that
// lock to be exactly what the scan saw (device, inode, size, modification and change times).
// A file that moved, changed or is being changed by another cure is left alone and reported.
//
// A cure is a CureTransaction. The cure operations work on a copy of the file; the original is
// not written until the copy is complete and on disk. Then one of two commits:
//   swap     (one link): the copy gets the original's mode, owner and extended attributes and
//            trades places with it (renameat2 RENAME_EXCHANGE, so the name is never missing and
//            the original is only dropped once the trade is checked and on disk);
//   in place (several links, or a swap that cannot keep owner or attributes): the original's
//            inode is rewritten with the cured bytes, so every link sees the cure.
// Before the copy is made, a journal in the per-user state folder records what is under way;
// the in-place commit adds a digest of every 4 KiB page of the original. The next start of a
// program (RecoverCureJournals) reads the journals of processes that died: a swap leaves at most
// a stray copy, which it removes; an in-place rewrite that was cut off, recognised page by page
// as part original, part cured, is completed; a file changed since then is left alone. Killed
// at any instant, the file is therefore the original or the cured file, and nothing stays
// behind after the next start.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

namespace journal {
struct Record;
}

// What a scan saw of a file. Equal states mean the same, unchanged file: the change time
// moves with every write or metadata change and cannot be set back by a user.
struct FileState {
    FileIdentity identity{};
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint32_t mode = 0; // st_mode
    std::uint32_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // Same file, same content: identity, size and both times.
    bool SameAs(const FileState& other) const;
};
Result<FileState> StateOf(const File& file);
Result<FileState> StateOfDescriptor(int fd);        // a descriptor the caller keeps
Result<FileState> StateOf(const std::string& path); // does not follow a final symlink

using Sha256 = std::array<std::uint8_t, 32>;
Result<Sha256> Sha256Of(const File& file);
std::string HexOf(std::span<const std::uint8_t> bytes);

// Tests stop the process at a named step to prove the outcome at every instant.
using StepHook = std::function<void(std::string_view step)>;

struct CarefulOptions {
    std::string journalFolder;                // per-user state folder; see DefaultJournalFolder
    std::chrono::milliseconds lockWait{5000}; // how long another holder of the lock is waited for
    StepHook onStep{};                        // tests only
    bool forceInPlace = false;                // tests only: take the in-place commit
};

// ProductDataFolder() + "/journal".
std::string DefaultJournalFolder();

class LockedFile {
  public:
    // Errors: kErrChangedOnOpen when the path no longer leads to the scanned, unchanged
    // file; kErrBusy when another process holds the lock longer than `wait`.
    static Result<LockedFile> Open(const std::string& path, const FileState& scanned,
                                   std::chrono::milliseconds wait);
    LockedFile(LockedFile&&) noexcept = default;
    LockedFile& operator=(LockedFile&&) noexcept = default;

    const std::string& path() const { return path_; }
    const std::string& folderPath() const { return folderPath_; }
    const std::string& name() const { return name_; }
    const File& folder() const { return folder_; }
    const File& file() const { return file_; }
    const FileState& state() const { return state_; }
    // The name in the folder still leads to this file.
    Status CheckStillNamed() const;

  private:
    LockedFile() = default;
    std::string path_;
    std::string folderPath_;
    std::string name_;
    File folder_;
    File file_; // read-only: the lock is flock(2), which a read-only descriptor can hold
    FileState state_{};
};

// Deletes the locked file: the name is unlinked only while it leads to the locked file. No
// mode is changed (on Linux a deletion needs only the folder's write permission).
Status DeleteLocked(const LockedFile& target);
// LockedFile::Open and DeleteLocked: deletes `path` only when it is the scanned, unchanged file.
Status DeleteScannedFile(const std::string& path, const FileState& scanned,
                         std::chrono::milliseconds wait);

class CureTransaction {
  public:
    // Writes the journal and a complete copy of the file that the cure operations may change.
    static Result<CureTransaction> Begin(const LockedFile& target, CarefulOptions options);
    CureTransaction(CureTransaction&& other) noexcept;
    CureTransaction& operator=(CureTransaction&&) = delete;
    CureTransaction(const CureTransaction&) = delete;
    ~CureTransaction(); // not committed: the copy and the journal go, the original stays as it was

    const std::string& workPath() const { return workPath_; }
    // Makes the cured copy the file, keeping mode, owner, extended attributes and links.
    Status Commit();

  private:
    // Open: the original untouched; Interrupted: an in-place rewrite stopped by an error,
    // left journaled for the next start; Finished: committed.
    enum class State { Open, Interrupted, Finished };
    CureTransaction(const LockedFile& target, CarefulOptions options);
    void Step(std::string_view name) const;
    Result<bool> CommitSwap();
    Status CommitInPlace();
    void Discard() noexcept;

    const LockedFile* target_;
    CarefulOptions options_;
    std::unique_ptr<journal::Record> record_;
    std::string token_; // names the journal files; empty once they are gone
    File journalFolder_;
    File live_;
    File workFolder_;
    std::string workPath_;
    File work_;
    State state_ = State::Open;
};

struct RecoveryReport {
    std::vector<std::string> lines; // one per journal handled or skipped, for the log
};
// Completes or rolls back the changes of processes that died mid-cure. Journals of live
// processes are left alone. Safe to run at every start.
RecoveryReport RecoverCureJournals(const std::string& journalFolder);

// Appends one dated line per entry to the log at `path` (created 0600); nothing when empty.
void AppendToLog(const std::string& path, const std::vector<std::string>& lines);

} // namespace oxa::platform
