// Deletions arranged for the next boot. Each entry carries the id of the boot that recorded
// it, and only entries from an earlier boot are carried out, so a file scheduled now stays
// until the machine has really restarted. The boot-time command oxa-pending runs the list.
//
// An entry deletes one file, not a path: it records the file's device, inode, size,
// modification time and SHA-256, and at boot the path is walked without following a symlink
// in any component (openat2 RESOLVE_NO_SYMLINKS). A file put back under the name, a folder
// replaced by a symlink, or a changed file is skipped and reported, never deleted.
#pragma once

#include "oxa/platform/careful_write.h"
#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxa::platform {

struct PendingDeletion {
    std::string bootId;
    std::string path; // absolute
    FileIdentity identity{};
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::string sha256; // hex; empty in lists written before identities were kept
    bool operator==(const PendingDeletion&) const = default;
};

// Where the list is kept. The one store today is a text file; the registry store can take
// its place behind this interface.
class PendingStore {
  public:
    virtual ~PendingStore() = default;
    virtual Status Add(const PendingDeletion& entry) = 0;
    virtual Result<std::vector<PendingDeletion>> Read() = 0;
    // Calls `keep` for every entry while holding the store's lock and keeps exactly the
    // entries for which it answers true.
    virtual Status Update(const std::function<bool(const PendingDeletion&)>& keep) = 0;
};

// The file holds one line per entry, "<boot id> TAB <device> TAB <inode> TAB <size> TAB
// <mtime ns> TAB <sha-256> TAB <path>", with '\' and newline in the path written as "\\" and
// "\n". Writers serialise through "<file>.lock".
std::unique_ptr<PendingStore> MakeFilePendingStore(std::string file);

// $OXA_REGISTRY_ROOT, else $XDG_DATA_HOME/oxa, else $HOME/.local/share/oxa.
std::string ProductDataFolder();
// ProductDataFolder() + "/pending-deletions".
std::unique_ptr<PendingStore> DefaultPendingStore();

// The kernel's id of the running boot; $OXA_TEST_BOOT_ID stands in for it in tests.
Result<std::string> CurrentBootId();

// Records the regular file at `path` (made absolute against the working folder) for deletion
// at the next boot, with its identity and SHA-256. With `expected`, only when the file is
// still that one (identity, size and times).
Status ScheduleDeletion(PendingStore& store, std::string_view path, std::string_view bootId,
                        const FileState* expected = nullptr);

struct PendingReport {
    std::vector<std::string> deleted;                  // removed, or already gone
    std::vector<std::pair<std::string, Error>> failed; // kept for the next boot
    std::vector<std::pair<std::string, Error>>
        skipped;              // not the recorded file: dropped, not deleted
    std::size_t deferred = 0; // recorded during this boot
};

// Deletes the file of every entry recorded in another boot than `currentBootId` and drops the
// entry; an entry whose deletion fails stays for the next boot; an entry whose path no longer
// leads, without a symlink, to the recorded file is dropped and reported as skipped.
Result<PendingReport> RunPendingDeletions(PendingStore& store, std::string_view currentBootId);

} // namespace oxa::platform
