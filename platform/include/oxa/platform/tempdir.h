// The per-user, per-process temporary folder: $TMPDIR (else /tmp), or $OXA_TMP for tests,
// + "/OxaMotor-<uid>/<pid>/", created 0700, owner and type checked with lstat.
#pragma once

#include <string>
#include <string_view>

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

namespace oxa::platform {

// Creates (once per process) and returns the folder, without a trailing '/'.
// The folder is removed at exit when it is empty.
Result<std::string> ProcessTempFolder();

// A temporary file created O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, removed on destruction
// unless kept.
class TempFile {
  public:
    static Result<TempFile> Create(const std::string& path);
    // A fresh unique name in `folder` starting with `prefix`.
    static Result<TempFile> CreateUnique(const std::string& folder, std::string_view prefix);
    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&& other) noexcept;
    ~TempFile();

    const std::string& path() const { return path_; }
    File& file() { return file_; }
    void Keep() { keep_ = true; }   // the caller takes over deleting it
    Status Remove();

  private:
    TempFile(std::string path, File file) : path_(std::move(path)), file_(std::move(file)) {}
    std::string path_;
    File file_;
    bool keep_ = false;
};

} // namespace oxa::platform
