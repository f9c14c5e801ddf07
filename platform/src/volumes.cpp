#include "oxa/platform/volumes.h"

#include "folder_listing.h"
#include "oxa/platform/file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {

namespace {

// Long mountinfo files (containers with thousands of mounts) are a few hundred KiB.
constexpr std::uint64_t kMaxMountInfoBytes = 16u << 20;

std::string_view NextField(std::string_view& line) {
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end);
    return field;
}

bool ParseNumber(std::string_view text, std::uint32_t& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// The kernel writes space, tab, newline and backslash as \ooo; anything else stays as it is.
std::string Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i >= 4 && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto v = static_cast<unsigned char>(c);
            out += '\\';
            out += static_cast<char>('0' + (v >> 6));
            out += static_cast<char>('0' + ((v >> 3) & 7));
            out += static_cast<char>('0' + (v & 7));
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseLine(std::string_view line, MountEntry& entry) {
    std::uint32_t ids[2];
    for (auto& id : ids)
        if (!ParseNumber(NextField(line), id)) return false;
    const std::string_view device = NextField(line);
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), entry.major) ||
        !ParseNumber(device.substr(colon + 1), entry.minor))
        return false;
    const std::string_view root = NextField(line);
    const std::string_view mountPoint = NextField(line);
    if (root.empty() || mountPoint.empty()) return false;
    NextField(line); // mount options
    // Optional fields ("shared:1", "master:2") up to the lone "-" separator.
    for (;;) {
        const std::string_view field = NextField(line);
        if (field.empty()) return false;
        if (field == "-") break;
    }
    const std::string_view fsType = NextField(line);
    const std::string_view source = NextField(line);
    if (fsType.empty() || source.empty()) return false;
    entry.mountId = ids[0];
    entry.parentId = ids[1];
    entry.root = Unescape(root);
    entry.mountPoint = Unescape(mountPoint);
    entry.fsType = Unescape(fsType);
    entry.source = Unescape(source);
    return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsRemoteFileSystem(std::string_view fsType) {
    static constexpr std::array<std::string_view, 13> kRemote = {
        "nfs",        "nfs4",        "cifs",          "smb3", "smbfs",
        "9p",         "ceph",        "glusterfs",     "afs",  "fuse.sshfs",
        "fuse.davfs", "fuse.rclone", "fuse.glusterfs"};
    return std::find(kRemote.begin(), kRemote.end(), fsType) != kRemote.end();
}

// The kernel's "removable" attribute of the disk behind major:minor (a partition asks its
// disk).
bool IsRemovableDevice(std::uint32_t major, std::uint32_t minor) {
    const std::string block =
        "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    auto read = [](const std::string& path) {
        auto bytes = ReadWholeFile(path, 64);
        return bytes && !bytes->empty() && static_cast<char>((*bytes)[0]) == '1';
    };
    if (FileExists(block + "/removable")) return read(block + "/removable");
    return read(block + "/../removable");
}

std::string RealPath(const std::string& path) {
    std::array<char, PATH_MAX> buffer{};
    if (::realpath(path.c_str(), buffer.data()) == nullptr) return path;
    return std::string(buffer.data());
}

} // namespace

MountInfo ParseMountInfo(std::string_view text) {
    MountInfo info;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.find_first_not_of(' ') == std::string_view::npos) continue;
        MountEntry entry;
        if (ParseLine(line, entry))
            info.entries.push_back(std::move(entry));
        else
            ++info.skippedLines;
    }
    return info;
}

std::string FormatMountInfoLine(const MountEntry& e) {
    return std::to_string(e.mountId) + " " + std::to_string(e.parentId) + " " +
           std::to_string(e.major) + ":" + std::to_string(e.minor) + " " + Escape(e.root) + " " +
           Escape(e.mountPoint) + " rw - " + Escape(e.fsType) + " " + Escape(e.source) + " rw";
}

DriveType ClassifyMount(const MountEntry& entry, bool removable) {
    if (IsRemoteFileSystem(entry.fsType)) return DriveType::Remote;
    if (!StartsWith(entry.source, "/dev/") || entry.root != "/") return DriveType::Unknown;
    // Read-only application images (snaps) are no place a user keeps files.
    if (entry.fsType == "squashfs") return DriveType::Unknown;
    const std::string_view name = std::string_view(entry.source).substr(5);
    if (entry.major == 11 || StartsWith(name, "sr") || StartsWith(name, "scd") ||
        entry.fsType == "iso9660" || entry.fsType == "udf")
        return DriveType::CdRom;
    if (StartsWith(name, "zram") || StartsWith(name, "ram")) return DriveType::RamDisk;
    if (removable) return DriveType::Removable;
    return DriveType::Fixed;
}

std::string DecodeUdevName(std::string_view name) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x' &&
            hex(name[i + 2]) >= 0 && hex(name[i + 3]) >= 0) {
            out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string VolumeLabel(const std::string& device) {
    auto listing = ListFolder("/dev/disk/by-label", false);
    if (!listing) return {};
    const std::string target = RealPath(device);
    for (const auto& entry : listing->entries)
        if (RealPath("/dev/disk/by-label/" + entry.name) == target)
            return DecodeUdevName(entry.name);
    return {};
}

Result<std::vector<Volume>> ListVolumes() {
    auto bytes = ReadWholeFile("/proc/self/mountinfo", kMaxMountInfoBytes);
    if (!bytes) return std::unexpected(bytes.error());
    const MountInfo info = ParseMountInfo(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    std::vector<Volume> volumes;
    for (const auto& entry : info.entries) {
        const bool isBlock = StartsWith(entry.source, "/dev/");
        const DriveType type =
            ClassifyMount(entry, isBlock && IsRemovableDevice(entry.major, entry.minor));
        // A later mount on the same point hides the earlier one.
        std::erase_if(volumes, [&](const Volume& v) { return v.mountPoint == entry.mountPoint; });
        if (type == DriveType::Unknown) continue;
        // Removable and optical media are not asked for a label: the tree is rebuilt every
        // time its page opens, and that must not wait for a drive to spin up.
        const bool askLabel = type != DriveType::Removable && type != DriveType::CdRom && isBlock;
        volumes.push_back({entry.mountPoint, entry.source,
                           askLabel ? VolumeLabel(entry.source) : std::string{}, type});
    }
    return volumes;
}

bool VolumeReady(const std::string& mountPoint) {
    const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Result<std::vector<std::string>> ListSubfolders(const std::string& folder) {
    auto listing = ListFolder(folder, false);
    if (!listing) return std::unexpected(listing.error());
    std::vector<std::string> names;
    for (auto& entry : listing->entries) {
        bool isFolder = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(listing->folder.fd(), entry.name.c_str(), &st,
                                 AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder) names.push_back(std::move(entry.name));
    }
    return names;
}

Result<std::string> CurrentFolder() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::unexpected(LastError("getcwd"));
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

Status ChangeCurrentFolder(const std::string& folder) {
    if (::chdir(folder.c_str()) != 0)
        return std::unexpected(LastError("change folder to " + Printable(folder)));
    return {};
}

bool MeansVolumeGone(const Error& error) {
    return error.code == ENOENT || error.code == ENODEV || error.code == EIO || error.code == ENXIO;
}

} // namespace oxa::platform
