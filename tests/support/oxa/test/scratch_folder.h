// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in it, also
// trees deeper than PATH_MAX and folders a test made unreadable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxa::test {

class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view prefix = "oxa-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes `contents` to `name` inside the folder and answers its path.
    std::string File(std::string_view name, std::string_view contents) const;

  private:
    std::string path_;
};

// The names in `folder` (not "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);

} // namespace oxa::test
