// A folder of the harness process's own under /tmp, made on first use and removed with what it
// holds when the process ends normally. Fork mode starts a process per job, and folders left by
// each of them had piled up in the thousands; a crash still leaves its folder to look into.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace oxa::fuzz {

class ScratchFolder {
  public:
    // `prefix` is the folder's path before its six random characters.
    explicit ScratchFolder(const std::string& prefix) {
        std::string name = prefix + "XXXXXX";
        if (mkdtemp(name.data()) == nullptr) std::abort();
        path_ = std::move(name);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace oxa::fuzz
