// The per-user, per-process temporary folder: $OXA_TMP (for tests), else $TMPDIR, else /tmp,
// + "/OxaMotor-<uid>/<pid>", both levels created 0700 and checked with lstat: a level that is
// a symlink, not a folder, or owned by another user is refused (an attacker who pre-creates
// /tmp/OxaMotor-<uid> must not receive our files). The base itself is the user's choice and
// may be a symlink.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

// Creates (once per process; again in a forked child) and returns the folder, without a
// trailing '/'. The folder is removed at exit when it is empty. The process holds a lock on
// it while it lives, so that another process can tell it from a dead one's.
Result<std::string> ProcessTempFolder();

// Removes what is in this process's folder and the folder itself, when ProcessTempFolder made
// it; for a program that ends at once. Nothing else of the process should run meanwhile.
void RemoveProcessTempFolder();

// Removes what processes of this user that died (killed, crashed) left in `base`: every
// <pid> folder whose process is gone and whose lock is free. Answers the folders removed.
std::vector<std::string> RemoveDeadProcessFolders(const std::string& base);

// The base ProcessTempFolder uses, from the environment.
std::string TempBase();

// Creates and checks `base`/OxaMotor-<uid>/<pid> without remembering it (ProcessTempFolder
// uses it with TempBase(); tests use it with a base of their own).
Result<std::string> CreateProcessTempFolder(const std::string& base);

// Checks (and with `create`, makes) `base`/OxaMotor-<uid>/cache, the user's folder for what
// may be kept from one process to the next (decoded bases). Checked as the process folders
// are, so a file in it was written by this user; dead-process clean-up leaves it alone.
// Without `create`, a missing level is ENOENT.
Result<std::string> UserCacheFolder(const std::string& base, bool create);

// A temporary file created O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, removed on destruction
// unless kept.
class TempFile {
  public:
    static Result<TempFile> Create(const std::string& path);
    // A fresh unique name in `folder`: `prefix` followed by random hex digits.
    static Result<TempFile> CreateUnique(const std::string& folder, std::string_view prefix);
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }
    File& file() { return file_; }
    void Keep() { keep_ = true; } // the caller takes over deleting it
    Status Remove();              // closes and deletes now

  private:
    TempFile(std::string path, File file) : path_(std::move(path)), file_(std::move(file)) {}
    void Discard() noexcept;
    std::string path_;
    File file_;
    bool keep_ = false;
};

} // namespace oxa::platform
