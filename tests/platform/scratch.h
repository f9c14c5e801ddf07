// Scratch folders for platform tests: made fresh under $TMPDIR (or /tmp), removed with
// `rm -rf`, which copes with trees deeper than PATH_MAX and with any name.
#pragma once

#include <string>
#include <string_view>

namespace oxa::platform::test {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
void MakeFolder(const std::string& path);
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path); // a bound AF_UNIX socket, left in place
void MakeSymlink(const std::string& target, const std::string& path);
bool RunningAsRoot();

} // namespace oxa::platform::test
