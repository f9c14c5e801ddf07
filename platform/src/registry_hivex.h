// One Windows hive file read through libhivex. libhivex is loaded with dlopen on first use,
// so a machine without it still runs everything but the offline-hive view.
//
// hivex checks every cell it follows against the hive's bins and refuses loops in index
// records; on top of that every list it hands back is bounded here, and names that are not
// valid UTF-16 are skipped rather than trusted.
#pragma once

#include "oxa/platform/registry.h"
#include "registry_backend.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxa::platform {

using HiveNode = std::size_t; // hive_node_h: the nk cell's offset, never 0 for a real key

struct HiveChild {
    std::u16string name;
    HiveNode node = 0;
};

struct HiveValueEntry {
    std::u16string name;
    std::size_t handle = 0; // hive_value_h
};

class HiveFile {
  public:
    static Result<std::shared_ptr<HiveFile>> Open(const std::string& path);
    ~HiveFile();
    HiveFile(const HiveFile&) = delete;
    HiveFile& operator=(const HiveFile&) = delete;

    HiveNode root() const { return root_; }
    const std::string& path() const { return path_; }

    Result<std::vector<HiveChild>> Children(HiveNode node) const;
    // The child named `name` (case-insensitive); ENOENT when there is none. Below the root,
    // the alias (CurrentControlSet) stands for its target.
    Result<HiveNode> Child(HiveNode node, std::u16string_view name) const;
    Result<HiveNode> Descend(HiveNode node, const RegistryPath& path) const;
    Result<std::vector<HiveValueEntry>> Values(HiveNode node) const;
    Result<RegistryValue> Value(std::size_t handle) const;
    // ENOENT when the key has no value of that name.
    Result<RegistryValue> Value(HiveNode node, std::u16string_view name) const;

    // A name at the root that resolves to another root child, as CurrentControlSet does.
    void SetRootAlias(std::u16string alias, std::u16string target);
    const std::optional<std::pair<std::u16string, std::u16string>>& rootAlias() const {
        return alias_;
    }

  private:
    HiveFile(void* handle, std::string path, HiveNode root)
        : handle_(handle), path_(std::move(path)), root_(root) {}
    Error Damaged(std::string_view what) const;

    void* handle_;
    std::string path_;
    HiveNode root_;
    std::optional<std::pair<std::u16string, std::u16string>> alias_;
};

} // namespace oxa::platform
