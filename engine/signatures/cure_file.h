// The careful path for changing a user's file during a cure: the file is opened without
// following a symlink and checked to be the scanned one (device and inode), its mode is made
// writable for the owner and restored on every way out, and a backup of the whole file (in
// memory up to 16 MiB, else in a temporary file) can be written back in full, cut to its
// length and synced.
#pragma once

#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "oxa/services.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace oxa::engine::signatures {

class CureTarget {
  public:
    // Nothing when the path is not a regular file (or a symlink), or is no longer `scanned`.
    static std::optional<CureTarget> Open(const std::string& path,
                                          const std::optional<platform::FileIdentity>& scanned);

    const std::string& path() const { return path_; }
    const platform::File& file() const { return file_; }
    const platform::FileIdentity& identity() const { return identity_; }
    std::uint64_t size() const { return size_; }
    mode_t mode() const { return mode_; }

  private:
    std::string path_;
    platform::File file_;
    platform::FileIdentity identity_;
    std::uint64_t size_ = 0;
    mode_t mode_ = 0;
};

// Gives the owner write permission while it lives; puts the original mode back after.
class WritableMode {
  public:
    explicit WritableMode(const CureTarget& target);
    WritableMode(const WritableMode&) = delete;
    WritableMode& operator=(const WritableMode&) = delete;
    ~WritableMode();

  private:
    const CureTarget& target_;
    bool changed_ = false;
};

class CureBackup {
  public:
    // Copies the whole file. Nothing when memory or the temporary file cannot be had, or the
    // file cannot be read in full.
    static std::optional<CureBackup> Take(const CureTarget& target, std::int32_t handle,
                                          const TEngineFunctions& services,
                                          const std::string& tempFolder);
    CureBackup(CureBackup&& other) noexcept;
    CureBackup& operator=(CureBackup&&) = delete;
    CureBackup(const CureBackup&) = delete;
    ~CureBackup();

    // Writes the backup over the file (created again when it is gone, refused when another
    // file took its name), cuts the file to the backup's length and syncs it.
    [[nodiscard]] platform::Status RestoreTo(const CureTarget& target) const;
    [[nodiscard]] bool inMemory() const { return block_ != nullptr; }

  private:
    CureBackup(std::int32_t handle, const TEngineFunctions& services) : handle_(handle), services_(&services) {}

    std::int32_t handle_ = 0;
    const TEngineFunctions* services_ = nullptr;
    std::uint8_t* block_ = nullptr; // OxaMM block, files up to the memory limit
    mutable std::optional<platform::TempFile> copy_; // files above it; read through its descriptor
    std::uint64_t size_ = 0;
};

} // namespace oxa::engine::signatures
