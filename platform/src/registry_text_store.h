// The read-write program store: one REGEDIT4 file per hive in one folder.
//
// Every change runs under a process-wide mutex and an exclusive flock on the folder's
// ".lock" file, re-reads the hive's file so that another process's change is not lost, and
// replaces the file atomically (new file, fsync, rename, fsync of the folder). Reads reuse
// the parsed file until its identity, size or modification time changes.
#pragma once

#include "registry_backend.h"
#include "registry_text_format.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace oxa::platform {

class TextStore final : public RegistryBackend {
  public:
    static Result<std::shared_ptr<TextStore>> Open(const std::string& folder);
    explicit TextStore(std::string folder) : folder_(std::move(folder)) {}

    bool writable() const override { return true; }
    Status KeyExists(RegistryHive hive, const RegistryPath& path) const override;
    Result<std::vector<std::u16string>> Subkeys(RegistryHive hive,
                                                const RegistryPath& path) const override;
    Result<std::vector<RegistryValueInfo>> Values(RegistryHive hive,
                                                  const RegistryPath& path) const override;
    Result<RegistryValue> Value(RegistryHive hive, const RegistryPath& path,
                                std::u16string_view name) const override;

    Status CreateKey(RegistryHive hive, const RegistryPath& path) override;
    Status DeleteKey(RegistryHive hive, const RegistryPath& path) override;
    Status SetValue(RegistryHive hive, const RegistryPath& path, std::u16string_view name,
                    const RegistryValue& value) override;
    Status DeleteValue(RegistryHive hive, const RegistryPath& path,
                       std::u16string_view name) override;

    std::string HiveFile(RegistryHive hive) const; // the file that holds `hive`

  private:
    struct FileStamp {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Cached {
        bool loaded = false;
        FileStamp stamp;
        TextDocument document;
    };
    using Edit = std::function<Status(TextDocument&)>;

    // The hive's current document; the caller holds mutex_.
    Result<const TextDocument*> Load(RegistryHive hive) const;
    Result<const TextDocument*> LoadOnce(RegistryHive hive) const; // one look, one read
    Status Modify(RegistryHive hive, const Edit& edit);

    std::string folder_;
    mutable std::mutex mutex_;
    mutable std::array<Cached, kRegistryHiveCount> cache_;
};

} // namespace oxa::platform
