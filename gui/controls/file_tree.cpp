/*
 * Keeps a lazily filled tree of volumes and folders with their selection marks, and leaves every
 * question about the disk to the host. ReloadDrives builds the level-1 nodes; Open then lists
 * folders as they are needed, and NodePath rebuilds a path from the parent chain. Each parent owns
 * its children, so a FileNode pointer dies when ReloadDrives, ResetDrive or RemoveNode drops the
 * node. Repaint requests go through Invalidate, which stays silent during a reload, while Changed
 * reports new drives, selections and current folders.
 */
#include "controls/file_tree.h"

#include "oxa/platform/path.h"

#include <algorithm>

namespace oxa::gui {

namespace plat = oxa::platform;

plat::Result<std::vector<plat::Volume>> SystemFileTreeHost::Volumes() {
    return plat::ListVolumes();
}
plat::Result<std::vector<std::string>> SystemFileTreeHost::Subfolders(const std::string& folder) {
    return plat::ListSubfolders(folder);
}
bool SystemFileTreeHost::VolumeReady(const std::string& mountPoint) {
    return plat::VolumeReady(mountPoint);
}
plat::Result<std::string> SystemFileTreeHost::CurrentFolder() {
    return plat::CurrentFolder();
}
plat::Status SystemFileTreeHost::ChangeCurrentFolder(const std::string& folder) {
    return plat::ChangeCurrentFolder(folder);
}

// For level 2, x below 16 hits nothing, 16 to 32 opens or closes, and 33 up to rowWidth + 17
// toggles the selection. Both upper limits are inclusive.
RowHit HitTestRow(int level, int x, int rowWidth) {
    if (x < (level - 1) * kLevelIndent) return RowHit::Nothing;
    if (x > rowWidth + kClickSlack) return RowHit::Nothing;
    if (x > level * kLevelIndent) return RowHit::ToggleSelection;
    return RowHit::OpenOrClose;
}

// A fixed volume labelled Data gives "Data (/mnt/data)"; a removable one gives " (/mnt/data)",
// with the leading space kept.
std::string DriveText(const plat::Volume& volume) {
    const bool labelled =
        volume.type != plat::DriveType::Removable && volume.type != plat::DriveType::CdRom;
    return (labelled ? volume.label : std::string{}) + " (" + volume.mountPoint + ")";
}

FileTree::FileTree(FileTreeHost& host) : host_(host) {}

void FileTree::Invalidate() {
    if (updating_) return;
    if (events_.onInvalidate) events_.onInvalidate();
}

void FileTree::Changed() {
    if (events_.onChange) events_.onChange();
}

void FileTree::ReloadDrives() {
    // Holds back repaint requests while the nodes are being replaced, so no listener walks a
    // half-built tree. The flag must be cleared before the Invalidate below, or that request would
    // be lost as well.
    updating_ = true;
    root_.children.clear();
    auto volumes = host_.Volumes();
    // If the volumes cannot be read, the tree stays empty and listeners are still told.
    if (volumes) {
        for (const auto& volume : *volumes) {
            auto drive = std::make_unique<FileNode>();
            drive->text = DriveText(volume);
            drive->root = volume.mountPoint;
            drive->data = static_cast<std::uint32_t>(volume.type) & node_bits::kDriveType;
            drive->level = 1;
            drive->parent = &root_;
            root_.children.push_back(std::move(drive));
        }
    }
    updating_ = false;
    Invalidate();
    Changed();
}

// Climbs the parent links until level 1. The invisible root has level 0, so it fails the final
// test and gives null.
FileNode* FileTree::DriveOf(FileNode& node) {
    FileNode* n = &node;
    while (n != nullptr && n->level > 1)
        n = n->parent;
    return n != nullptr && n->level == 1 ? n : nullptr;
}

// Recursion ends at the drive: a drive at "/mnt/data" with folder a and sub-folder b gives
// "/mnt/data/a/b". The root gives an empty string, which SetDirectory rejects.
std::string FileTree::NodePath(const FileNode& node) const {
    if (node.level <= 0) return {};
    if (node.level == 1) return node.root;
    return plat::JoinPath(NodePath(*node.parent), node.text);
}

// The level set here drives NodePath, DriveOf and the indentation, so it must stay one more than
// the parent's.
void FileTree::InsertSorted(FileNode& parent, std::string name) {
    auto child = std::make_unique<FileNode>();
    child->text = std::move(name);
    child->level = parent.level + 1;
    child->parent = &parent;
    // std::string compares as unsigned bytes, so "A" < "B" < "a": the order the tree shows.
    const auto at = std::lower_bound(
        parent.children.begin(), parent.children.end(), child->text,
        [](const std::unique_ptr<FileNode>& n, const std::string& key) { return n->text < key; });
    parent.children.insert(at, std::move(child));
}

// Adds to the existing children without clearing them, so calling it on a listed node would
// duplicate its folders; Open checks listed() first.
bool FileTree::ExpandFolder(FileNode& node) {
    FileNode* drive = DriveOf(node);
    if (drive == nullptr || !host_.VolumeReady(drive->root)) return false;
    // A folder that cannot be read lists nothing but counts as listed, like an empty one.
    if (auto names = host_.Subfolders(NodePath(node))) {
        for (auto& name : *names) {
            // Names starting with a dot are hidden folders (and "." / "..").
            if (name.empty() || name.front() == '.') continue;
            InsertSorted(node, std::move(name));
        }
    }
    node.data |= node_bits::kListed;
    return true;
}

void FileTree::Open(FileNode& node) {
    if (node.level < 1) return;
    if (!node.listed()) ExpandFolder(node);
    // Listing a child adds only to that child's own vector, so the iterators over node.children
    // stay valid.
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
        if (!(*it)->listed()) ExpandFolder(**it);
    node.expanded = true;
    Invalidate();
}

void FileTree::Close(FileNode& node) {
    node.expanded = false;
    Invalidate();
}

namespace {

void ClearSubtreeSelection(FileNode& node) {
    for (auto& child : node.children) {
        child->data &= ~node_bits::kSelected;
        ClearSubtreeSelection(*child);
    }
}

bool AnySelectedBelow(const FileNode& node) {
    return std::any_of(node.children.begin(), node.children.end(), [](const auto& child) {
        return child->selected() || AnySelectedBelow(*child);
    });
}

} // namespace

// With folder a selected, toggling its sub-folder b clears a, marks b and leaves the drive partly
// selected. Toggling b again finds nothing selected below the drive, so the partial mark goes too.
void FileTree::ToggleSelection(FileNode& node) {
    FileNode* drive = DriveOf(node);
    if (drive == nullptr) return;
    if (!node.selected()) {
        // The whole subtree: a folder below a selected one would otherwise be scanned twice.
        ClearSubtreeSelection(node);
        for (FileNode* up = node.parent; up != nullptr && up->level >= 1; up = up->parent)
            up->data &= ~node_bits::kSelected;
    }
    // Read before the marks change. A click on a partly selected drive only clears: the folders
    // below lose their marks, the drive drops kPartly, and it takes a second click to select the
    // whole drive.
    const bool partlyDrive = node.level == 1 && node.partly();
    if (!partlyDrive) node.data ^= node_bits::kSelected;
    if (node.level == 1) {
        node.data &= ~node_bits::kPartly;
    } else if (node.selected()) {
        drive->data = (drive->data & ~node_bits::kSelected) | node_bits::kPartly;
    } else if (!AnySelectedBelow(*drive)) {
        // Reached when a folder was just deselected; the drive keeps its partial mark as long as
        // another folder below it is selected.
        drive->data &= ~(node_bits::kSelected | node_bits::kPartly);
    }
    Invalidate();
    if (events_.onSelect) events_.onSelect();
    Changed();
}

// Only a repaint is requested; neither onSelect nor onChange fires, so callers that show the
// selection must refresh themselves.
void FileTree::ClearSelection() {
    for (FileNode* n : Nodes(false))
        n->data &= ~(node_bits::kSelected | node_bits::kPartly);
    Invalidate();
}

void FileTree::OpenSelectedFolder(FileNode& node) {
    if (node.level < 1) return;
    if (node.expanded)
        Close(node);
    else
        Open(node);
    // Closing a node also makes its folder current. SetDirectory may destroy the node, so the
    // reference must not be used after this call.
    SetDirectory(NodePath(node));
}

// Dropping kListed makes the next Open ask the host again. All nodes below the drive are
// destroyed.
void FileTree::ResetDrive(FileNode& drive) {
    drive.data &= ~node_bits::kListed;
    drive.expanded = false;
    drive.children.clear();
}

void FileTree::RemoveNode(FileNode& node) {
    FileNode* parent = node.parent;
    if (parent == nullptr) return;
    std::erase_if(parent->children, [&](const auto& child) { return child.get() == &node; });
}

bool FileTree::SetDirectory(std::string_view requested) {
    if (requested.empty()) return false;
    std::string path(requested);
    if (path.front() != '/') {
        auto current = host_.CurrentFolder();
        if (!current) return false;
        path = plat::JoinPath(*current, path);
    }
    // "/mnt/data//" becomes "/mnt/data", while "/" itself is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // File names on Linux differ by case, so the comparison is exact.
    if (path == directory_) return false;

    // The node showing this folder and the drive it lies on, when the tree lists them.
    FileNode* shown = nullptr;
    // A mount point can appear both as a drive and as a folder of another drive; the last match in
    // display order is taken.
    for (FileNode* n : Nodes(false))
        if (n->level >= 1 && NodePath(*n) == path) shown = n;
    FileNode* drive = shown != nullptr ? DriveOf(*shown) : nullptr;
    if (drive == nullptr) {
        // With no node for the path, the longest mount point containing it wins: for
        // "/mnt/data/x", "/mnt/data" beats "/". The check of the next character keeps
        // "/mnt/database" from counting as part of "/mnt/data".
        std::size_t best = 0;
        for (auto& d : root_.children) {
            const std::string& r = d->root;
            const bool under =
                path == r || (path.starts_with(r) && (r.back() == '/' || path[r.size()] == '/'));
            if (under && r.size() >= best) {
                best = r.size();
                drive = d.get();
            }
        }
    }
    if (drive != nullptr && !host_.VolumeReady(drive->root)) {
        // The volume went away since it was listed: list it afresh when it is opened again.
        ResetDrive(*drive);
        Invalidate();
        return false;
    }

    auto changed = host_.ChangeCurrentFolder(path);
    if (!changed) {
        // A folder the user may not enter changes nothing. A folder that vanished from a
        // volume that is still there leaves the tree; the rest of the drive stays as it is.
        if (plat::MeansVolumeGone(changed.error())) {
            if (drive != nullptr && !host_.VolumeReady(drive->root))
                ResetDrive(*drive);
            else if (shown != nullptr && shown->level > 1)
                RemoveNode(*shown);
            Invalidate();
        }
        return false;
    }
    // Stored only after the host has really changed folder, so a failed attempt can be repeated
    // and is not taken for "already there".
    directory_ = std::move(path);
    Changed();
    return true;
}

// An explicit stack replaces recursion. Children are pushed in reverse so that the first is popped
// first: drives A (with a1, a2) and B come out as root, A, a1, a2, B.
std::vector<FileNode*> FileTree::Nodes(bool visibleOnly) {
    std::vector<FileNode*> out;
    std::vector<FileNode*> pending{&root_};
    while (!pending.empty()) {
        FileNode* n = pending.back();
        pending.pop_back();
        out.push_back(n);
        // A collapsed node is itself listed but its children are skipped. The root is exempt
        // because its expanded flag is never set.
        if (visibleOnly && n->level >= 1 && !n->expanded) continue;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return out;
}

// Collapsed branches are searched too, so a selection hidden from view still counts. A partly
// selected drive adds no path of its own.
std::vector<std::string> FileTree::SelectedPaths() const {
    std::vector<std::string> out;
    std::vector<const FileNode*> pending{&root_};
    while (!pending.empty()) {
        const FileNode* n = pending.back();
        pending.pop_back();
        if (n->selected()) out.push_back(NodePath(*n));
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
            pending.push_back(it->get());
    }
    return out;
}

} // namespace oxa::gui
