// The drive and folder tree of the selective-scan page, without any window toolkit.
//
// The tree lists the mounted volumes as level-1 nodes under an invisible root (level 0) and a
// folder's sub-folders only when the folder is first opened; each node's sub-folders stay in
// byte-wise name order (upper case before lower case). A node's 32-bit data word carries:
//
//   bits 0..3  the drive type of a level-1 node (oxa::platform::DriveType), 0 for folders
//   0x10       selected
//   0x20       partly selected: a level-1 node with a selected folder below it
//   0x100      sub-folders listed
//
// Selection rules: selecting a node clears the marks of its whole subtree and of its
// ancestors, so no folder is ever covered twice; a selected folder marks its drive partly
// selected; the drive's partial mark goes when nothing below it is selected any more.
//
// Every file-system question goes through a FileTreeHost, so the tree can be tested over
// temporary folders posing as volumes.
#pragma once

#include "oxa/platform/volumes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

namespace node_bits {
inline constexpr std::uint32_t kDriveType = 0x0F;
inline constexpr std::uint32_t kSelected = 0x10;
inline constexpr std::uint32_t kPartly = 0x20;
inline constexpr std::uint32_t kListed = 0x100;
} // namespace node_bits

// Pixel rules of a click on a row: one 16-pixel column per level.
inline constexpr int kLevelIndent = 16;
inline constexpr int kClickSlack = 17; // pixels right of the text that still count

class FileTreeHost {
  public:
    virtual ~FileTreeHost() = default;
    virtual platform::Result<std::vector<platform::Volume>> Volumes() = 0;
    virtual platform::Result<std::vector<std::string>> Subfolders(const std::string& folder) = 0;
    virtual bool VolumeReady(const std::string& mountPoint) = 0;
    virtual platform::Result<std::string> CurrentFolder() = 0;
    virtual platform::Status ChangeCurrentFolder(const std::string& folder) = 0;
};

// The host over the real machine: mounted volumes, real folders, the process's folder.
class SystemFileTreeHost : public FileTreeHost {
  public:
    platform::Result<std::vector<platform::Volume>> Volumes() override;
    platform::Result<std::vector<std::string>> Subfolders(const std::string& folder) override;
    bool VolumeReady(const std::string& mountPoint) override;
    platform::Result<std::string> CurrentFolder() override;
    platform::Status ChangeCurrentFolder(const std::string& folder) override;
};

struct FileNode {
    std::string text; // "Label (/mount/point)" for a drive, the folder's name otherwise
    std::string root; // a drive's mount point; empty for folders and the invisible root
    std::uint32_t data = 0;
    int level = 0;
    bool expanded = false;
    FileNode* parent = nullptr;
    std::vector<std::unique_ptr<FileNode>> children;

    bool selected() const { return (data & node_bits::kSelected) != 0; }
    bool partly() const { return (data & node_bits::kPartly) != 0; }
    bool listed() const { return (data & node_bits::kListed) != 0; }
    platform::DriveType driveType() const {
        return static_cast<platform::DriveType>(data & node_bits::kDriveType);
    }
};

// What a left click at a pixel column of a row does.
enum class RowHit { Nothing, OpenOrClose, ToggleSelection };
// `level` is the row's node level (1 for drives), `rowWidth` the node's drawn width from the
// left edge (indentation, pictures and text).
RowHit HitTestRow(int level, int x, int rowWidth);

// "Label (/mnt/data)"; removable and optical drives are shown without a label.
std::string DriveText(const platform::Volume& volume);

class FileTree {
  public:
    struct Events {
        std::function<void()> onChange;     // drives rebuilt, current folder changed, selection
        std::function<void()> onSelect;     // selection changed, before onChange
        std::function<void()> onInvalidate; // before every repaint request
    };

    explicit FileTree(FileTreeHost& host);

    void SetEvents(Events events) { events_ = std::move(events); }

    // Rebuilds the drive nodes; every selection and listing is discarded.
    void ReloadDrives();
    // Lists the sub-folders of `node` as its children (nothing when its volume is not ready,
    // so it is listed again next time). Answers whether it listed.
    bool ExpandFolder(FileNode& node);
    // Opening a node lists it and, one level ahead, each of its children, so the children
    // know whether they have sub-folders; then it is shown expanded.
    void Open(FileNode& node);
    void Close(FileNode& node);
    void ToggleSelection(FileNode& node);
    void ClearSelection();
    // The click column left of a node's picture: open or close it, then make its folder the
    // process's current folder.
    void OpenSelectedFolder(FileNode& node);
    // Makes `path` the process's current folder. Answers false when nothing changed.
    bool SetDirectory(std::string_view path);

    const std::string& directory() const { return directory_; }
    bool updating() const { return updating_; }
    FileNode& root() { return root_; }
    const FileNode& root() const { return root_; }

    // The file-system path of a node: its drive's mount point joined with the folder names.
    std::string NodePath(const FileNode& node) const;
    // The level-1 node above `node` (itself for a drive); null for the invisible root.
    static FileNode* DriveOf(FileNode& node);
    // Nodes in display (pre-order) order, the invisible root first; `visibleOnly` keeps only
    // the nodes whose ancestors are all expanded.
    std::vector<FileNode*> Nodes(bool visibleOnly);
    // The paths the user selected, in display order: whole drives and folders.
    std::vector<std::string> SelectedPaths() const;

  private:
    void Invalidate();
    void Changed();
    void InsertSorted(FileNode& parent, std::string name);
    void ResetDrive(FileNode& drive);
    void RemoveNode(FileNode& node);

    FileTreeHost& host_;
    FileNode root_;
    std::string directory_;
    bool updating_ = false;
    Events events_;
};

} // namespace oxa::gui
