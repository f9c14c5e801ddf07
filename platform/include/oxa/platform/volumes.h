// Mounted volumes and the folders on them, for the drive and folder tree of the window program.
//
// A "drive" here is a mounted volume read from /proc/self/mountinfo: a block-device file
// system mounted with its own root (bind mounts of a sub-folder are left out), or a network
// file system. Optical media are recognised by their device (sr*, major 11) or file system
// (iso9660, udf); removable media by the kernel's "removable" attribute of the disk.
#pragma once

#include "oxa/platform/error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

// The drive types the tree's data word carries (the numbering the window program's pictures
// are indexed by).
enum class DriveType : std::uint8_t {
    Unknown = 0,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    RamDisk = 6,
};

// One line of /proc/self/mountinfo, octal escapes (\040 and the like) decoded.
struct MountEntry {
    std::uint32_t mountId = 0;
    std::uint32_t parentId = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;       // the folder of the file system mounted here ("/" for a whole one)
    std::string mountPoint; // where it is mounted
    std::string fsType;     // "ext4", "nfs4", "fuse.sshfs"
    std::string source;     // "/dev/sda1", "server:/export", "tmpfs"
    bool operator==(const MountEntry&) const = default;
};

struct MountInfo {
    std::vector<MountEntry> entries; // in the file's order (parents before children)
    std::size_t skippedLines = 0;    // malformed lines left out
};

// Parses mountinfo text. Best effort: a malformed line is counted and skipped, never fatal.
MountInfo ParseMountInfo(std::string_view text);
// One mountinfo line for `entry` (fields escaped as the kernel escapes them); parsing it gives
// `entry` back.
std::string FormatMountInfoLine(const MountEntry& entry);

// Whether a mount is offered as a drive, and as which type; Unknown when it is not a drive
// (pseudo file systems, tmpfs, bind mounts of a sub-folder). `removable` is the kernel's
// attribute of the entry's disk.
DriveType ClassifyMount(const MountEntry& entry, bool removable);

// udev writes volume labels into /dev/disk/by-label names with \xNN escapes ("My\x20Disk").
std::string DecodeUdevName(std::string_view name);

struct Volume {
    std::string mountPoint;
    std::string device; // the source as mountinfo names it
    std::string label;  // empty when the volume has none (or was not asked: removable, optical)
    DriveType type = DriveType::Unknown;
};

// The drives of this machine in mount order; a mount point mounted over keeps its last
// (visible) mount only.
Result<std::vector<Volume>> ListVolumes();

// The volume label of a block device, from /dev/disk/by-label; empty when there is none.
std::string VolumeLabel(const std::string& device);

// A volume is ready when its mount point can be opened as a folder: a vanished mount, a
// medium taken out or a dead network share fail.
bool VolumeReady(const std::string& mountPoint);

// Names of the sub-folders of `folder` (no symlinks, which the scan does not follow either),
// unsorted, "." and ".." left out. Entries whose type the file system does not report are
// asked with fstatat.
Result<std::vector<std::string>> ListSubfolders(const std::string& folder);

// The process's current folder.
Result<std::string> CurrentFolder();
Status ChangeCurrentFolder(const std::string& folder);

// Whether an error from a folder on a volume means the volume itself is gone (as opposed to,
// say, a folder the user may not enter).
bool MeansVolumeGone(const Error& error);

} // namespace oxa::platform
