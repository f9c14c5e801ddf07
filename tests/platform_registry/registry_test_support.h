// Shared pieces of the registry tests: scratch folders and byte helpers.
#pragma once

#include "oxa/platform/registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents on destruction.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::byte> Bytes(std::initializer_list<unsigned> values);
std::vector<std::byte> Utf16Le(std::u16string_view text, bool terminator = true);
RegistryValue Sz(std::u16string_view text);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, std::string_view text);
// Runs a shell command; answers its exit status.
int Run(const std::string& command);
std::string RunOutput(const std::string& command);

} // namespace oxa::platform::test
