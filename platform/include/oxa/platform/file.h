// Files: scanning opens regular files only; reads are positional with 64-bit offsets.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oxa/platform/error.h"

namespace oxa::platform {

// An owned file descriptor (always >= 3, O_CLOEXEC); closed on destruction.
class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

    Result<std::size_t> ReadAt(std::uint64_t offset, std::span<std::byte> out) const; // short at EOF
    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) const;        // all or error
    Result<std::uint64_t> Size() const;
    Status Truncate(std::uint64_t size) const;
    Status Sync() const;

  private:
    int fd_ = -1;
};

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens a regular file for scanning (no FIFOs, devices, sockets or folders; the last
// component is not followed when it is a symlink to a non-regular file).
Result<File> OpenForScan(const std::string& path, bool writable = false);
Result<FileIdentity> Identity(const File& file);
Result<FileIdentity> Identity(const std::string& path);

bool FileExists(const std::string& path);   // a regular file; false for folders
bool FolderExists(const std::string& path);
Status DeleteFile(const std::string& path);
// The Windows read-only attribute maps to "no write bits".
Result<bool> IsReadOnly(const std::string& path);
Status SetReadOnly(const std::string& path, bool readOnly);

// Regular files in `folder` whose names match `pattern` ('*' and '?', ASCII case-insensitive),
// sorted by name byte-wise. Names only, not paths.
Result<std::vector<std::string>> FindFiles(const std::string& folder, std::string_view pattern);

// Walks a tree: regular files only, symlinked folders not followed, one file system.
// Errors (unreadable folder, vanished entry) go to onError and the walk goes on.
// Returning false from a callback stops the walk.
struct WalkCallbacks {
    std::function<bool(const std::string& path)> onFile;
    std::function<bool(const std::string& folder)> onFolder;                // may be empty
    std::function<bool(const std::string& path, const Error&)> onError;     // may be empty
    std::function<bool(const std::string& path)> onSkipped;                 // non-regular entries
};
void WalkTree(const std::string& root, bool recursive, const WalkCallbacks& callbacks);

// Reads a whole (small) file; fails past `maxBytes`.
Result<std::vector<std::byte>> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

} // namespace oxa::platform
