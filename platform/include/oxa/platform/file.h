// Files: scanning opens regular files only; reads are positional with 64-bit offsets.
#pragma once

#include "oxa/platform/error.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

// An owned file descriptor (always >= 3, O_CLOEXEC); closed on destruction.
class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {} // takes ownership as is; prefer the opening functions
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void Close();

    // Reads until `out` is full or the end of the file; retries on EINTR and short reads.
    Result<std::size_t> ReadAt(std::uint64_t offset,
                               std::span<std::byte> out) const;                  // short at EOF
    Status WriteAt(std::uint64_t offset, std::span<const std::byte> data) const; // all or error
    Result<std::uint64_t> Size() const;
    Status Truncate(std::uint64_t size) const;
    Status Sync() const;

  private:
    int fd_ = -1;
};

// Positional reads and the close of a descriptor the caller keeps elsewhere (the engine hands
// scanned objects' descriptors through its records); ReadAtDescriptor reads as File::ReadAt.
Result<std::size_t> ReadAtDescriptor(int fd, std::uint64_t offset, std::span<std::byte> out);
void CloseDescriptor(int fd);

// Waits for the exclusive flock(2) lock of `file` (released when the file is closed), so that
// two processes appending to one file cannot interleave.
Status LockExclusive(const File& file, std::string_view what);

// Whether `stream` is a terminal, and its width in columns (0 when unknown).
struct TerminalInfo {
    bool isTerminal = false;
    int columns = 0;
};
TerminalInfo ProbeTerminal(std::FILE* stream);

// Takes ownership of a freshly opened descriptor and moves it to >= 3 when it landed on
// 0..2 (a process started with a standard stream closed must not have a scanned file read
// or written as its stdin/stdout). Closes it on failure.
Result<File> AdoptDescriptor(int fd, std::string_view what);

// open(2) with O_CLOEXEC added, for files that are not scanned objects (logs, outputs).
Result<File> OpenFile(const std::string& path, int flags, unsigned mode = 0644);

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens a regular file for scanning. FIFOs, devices, sockets and folders are refused with
// kErrNotRegularFile without being opened for reading (so nothing blocks and no device
// acts on an open). A symlink to a regular file is followed when reading; `writable` refuses
// every symlink (ELOOP), so a change never lands outside the scanned tree.
Result<File> OpenForScan(const std::string& path, bool writable = false);
Result<FileIdentity> Identity(const File& file);
Result<FileIdentity> Identity(const std::string& path); // does not follow a final symlink

bool FileExists(const std::string& path); // a regular file (symlinks followed); false for folders
bool FolderExists(const std::string& path);
bool ExistsNotFolder(const std::string& path); // anything but a folder (symlinks followed)
Status DeleteFile(const std::string& path); // a file or symlink, never a folder
// The Windows read-only attribute maps to "no write bits". Clearing it gives the owner write.
Result<bool> IsReadOnly(const std::string& path);
Status SetReadOnly(const std::string& path, bool readOnly);

// Regular files in `folder` whose names match `pattern` ('*' and '?', ASCII case-insensitive;
// "*.*" matches every name, dot or not, as on Windows), sorted by name byte-wise. Names only,
// not paths. A symlink counts when it leads to a regular file.
Result<std::vector<std::string>> FindFiles(const std::string& folder, std::string_view pattern);
bool WildcardMatch(std::string_view pattern, std::string_view name); // the matcher FindFiles uses

// Walks a tree: regular files only, symlinks never followed below the root (a root that is a
// symlink is followed: the caller named it), one file system. Each folder's entries come in
// byte-wise name order, its files before its subfolders. Errors (unreadable folder, vanished
// entry, path too long, folder loop) go to onError and the walk goes on. Symlinks, FIFOs,
// devices, sockets and mount points go to onSkipped. Returning false from a callback stops
// the walk. The depth is bounded by path length only: pending folders are kept on an explicit
// stack, not the call stack.
struct WalkCallbacks {
    std::function<bool(const std::string& path)> onFile{};
    std::function<bool(const std::string& folder)> onFolder{};            // may be empty
    std::function<bool(const std::string& path, const Error&)> onError{}; // may be empty
    std::function<bool(const std::string& path)> onSkipped{};             // may be empty
};
void WalkTree(const std::string& root, bool recursive, const WalkCallbacks& callbacks);

// Reads a whole (small) file; fails with kErrTooLarge past `maxBytes`.
Result<std::vector<std::byte>> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

} // namespace oxa::platform
