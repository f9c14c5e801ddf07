// An anonymous file in memory (memfd), for third-party libraries that only write to a file
// name: they are handed the descriptor's /proc path and write into memory, never to disk;
// the file vanishes with the last descriptor.
#pragma once

#include "oxa/platform/error.h"
#include "oxa/platform/file.h"

#include <string>
#include <string_view>

namespace oxa::platform {

class MemoryFile {
  public:
    // `label` names the file in /proc/self/fd listings only.
    static Result<MemoryFile> Create(std::string_view label);

    // A name under which the process opens this same file ("/proc/self/fd/N").
    [[nodiscard]] std::string path() const;
    [[nodiscard]] const File& file() const { return file_; }

  private:
    explicit MemoryFile(File file) : file_(std::move(file)) {}
    File file_;
};

} // namespace oxa::platform
