// Tree walk without recursion. Pending folders sit on an explicit stack with their depth;
// `ancestors_` holds the identities of the folders on the path to the one being listed, so a
// folder that is its own ancestor (a bind mount of a parent) is reported instead of walked
// forever. Symlinks are never followed below the root, and folders of another file system
// are skipped, so a tree is finite without this check in every other case.
//
// A folder is listed completely and closed before any callback runs for its entries: the
// walk holds one descriptor at a time however deep the tree is. Paths of any length are
// walked: a folder past PATH_MAX is opened in pieces (path_at.h).
#include "file_kind.h"
#include "folder_listing.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "path_at.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace oxa::platform {

namespace {

enum class EntryKind { File, Folder, Skipped, Failed };

struct Classified {
    std::string name;
    EntryKind kind;
    Error error; // for Failed
};

struct Pending {
    std::string path;
    std::size_t depth;
};

class Walker {
  public:
    Walker(const WalkCallbacks& callbacks, bool recursive)
        : callbacks_(callbacks), recursive_(recursive) {}

    void Run(const std::string& root);

  private:
    bool File(const std::string& path) { return !callbacks_.onFile || callbacks_.onFile(path); }
    bool Folder(const std::string& path) {
        return !callbacks_.onFolder || callbacks_.onFolder(path);
    }
    bool Skipped(const std::string& path) {
        return !callbacks_.onSkipped || callbacks_.onSkipped(path);
    }
    bool Failed(const std::string& path, const Error& error) {
        return !callbacks_.onError || callbacks_.onError(path, error);
    }

    bool Visit(const Pending& folder);
    Classified Classify(const FolderListing& listing, const std::string& folder,
                        FolderEntry& entry) const;

    const WalkCallbacks& callbacks_;
    const bool recursive_;
    dev_t rootDevice_ = 0;
    std::vector<Pending> stack_;
    std::vector<FileIdentity> ancestors_;
};

void Walker::Run(const std::string& root) {
    struct stat st {};
    const auto at = LocatePath(root);
    if (!at || ::fstatat(at->dir(), at->name.c_str(), &st, 0) != 0) {
        Failed(root, at ? LastError("walk " + Printable(root)) : at.error());
        return;
    }
    if (S_ISREG(st.st_mode)) {
        File(root);
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        Skipped(root);
        return;
    }
    rootDevice_ = st.st_dev;
    stack_.push_back({root, 0});
    while (!stack_.empty()) {
        Pending next = std::move(stack_.back());
        stack_.pop_back();
        if (!Visit(next)) return;
    }
}

Classified Walker::Classify(const FolderListing& listing, const std::string& folder,
                            FolderEntry& entry) const {
    Classified out{std::move(entry.name), EntryKind::Skipped, {}};
    // readdir's type saves a stat per file; folders are stat'ed for their device anyway.
    if (entry.type == DT_REG) {
        out.kind = EntryKind::File;
        return out;
    }
    if (entry.type != DT_DIR && entry.type != DT_UNKNOWN) return out;
    struct stat st {};
    if (::fstatat(listing.folder.fd(), out.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        out.kind = EntryKind::Failed;
        out.error = LastError("stat " + Printable(JoinPath(folder, out.name)));
        return out;
    }
    if (S_ISREG(st.st_mode)) out.kind = EntryKind::File;
    if (S_ISDIR(st.st_mode) && st.st_dev == rootDevice_) out.kind = EntryKind::Folder;
    return out;
}

bool Walker::Visit(const Pending& folder) {
    // The root may be a symlink the caller named; below it nothing is followed, even if an
    // entry was swapped for a symlink since it was listed.
    auto listing = ListFolder(folder.path, folder.depth > 0);
    if (!listing) return Failed(folder.path, listing.error());
    struct stat st {};
    if (::fstat(listing->folder.fd(), &st) != 0)
        return Failed(folder.path, LastError("stat " + Printable(folder.path)));
    if (st.st_dev != rootDevice_) return Skipped(folder.path);

    ancestors_.resize(folder.depth);
    const FileIdentity self{st.st_dev, st.st_ino};
    if (std::find(ancestors_.begin(), ancestors_.end(), self) != ancestors_.end()) {
        return Failed(folder.path, MakeError(kErrFolderLoop, "walk " + Printable(folder.path),
                                             "folder is its own ancestor"));
    }
    ancestors_.push_back(self);
    if (!Folder(folder.path)) return false;
    if (listing->readError && !Failed(folder.path, *listing->readError)) return false;

    std::vector<Classified> entries;
    entries.reserve(listing->entries.size());
    for (FolderEntry& entry : listing->entries)
        entries.push_back(Classify(*listing, folder.path, entry));
    listing->folder.Close();
    std::sort(entries.begin(), entries.end(),
              [](const Classified& a, const Classified& b) { return a.name < b.name; });

    std::vector<std::string> subfolders;
    for (const Classified& entry : entries) {
        std::string path = JoinPath(folder.path, entry.name);
        bool goOn = true;
        switch (entry.kind) {
        case EntryKind::File:
            goOn = File(path); // of any length: the platform's openings take it
            break;
        case EntryKind::Folder:
            if (recursive_) subfolders.push_back(std::move(path));
            break;
        case EntryKind::Skipped:
            goOn = Skipped(path);
            break;
        case EntryKind::Failed:
            goOn = Failed(path, entry.error);
            break;
        }
        if (!goOn) return false;
    }
    // Reversed so that the stack hands them out in name order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        stack_.push_back({std::move(*it), folder.depth + 1});
    return true;
}

} // namespace

void WalkTree(const std::string& root, bool recursive, const WalkCallbacks& callbacks) {
    Walker(callbacks, recursive).Run(root);
}

} // namespace oxa::platform
