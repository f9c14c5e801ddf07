// What a registry back end offers the key and registry objects. Keys are addressed by hive
// and path on every call, so a key object holds no back-end state and a key deleted
// meanwhile simply answers ENOENT.
#pragma once

#include "oxa/platform/registry.h"

#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

using RegistryPath = std::vector<std::u16string>; // components in the caller's case

// Splits at '\', dropping empty components; EINVAL past the Windows limits.
Result<RegistryPath> SplitRegistryPath(std::u16string_view path);
std::u16string JoinRegistryPath(const RegistryPath& path);
Error RegistryError(int code, std::u16string_view what, std::string_view why);

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    virtual bool writable() const { return false; }

    virtual Status KeyExists(RegistryHive hive, const RegistryPath& path) const = 0;
    virtual Result<std::vector<std::u16string>> Subkeys(RegistryHive hive,
                                                        const RegistryPath& path) const = 0;
    virtual Result<std::vector<RegistryValueInfo>> Values(RegistryHive hive,
                                                          const RegistryPath& path) const = 0;
    virtual Result<RegistryValue> Value(RegistryHive hive, const RegistryPath& path,
                                        std::u16string_view name) const = 0;

    virtual Status CreateKey(RegistryHive hive, const RegistryPath& path);
    virtual Status DeleteKey(RegistryHive hive, const RegistryPath& path);
    virtual Status SetValue(RegistryHive hive, const RegistryPath& path, std::u16string_view name,
                            const RegistryValue& value);
    virtual Status DeleteValue(RegistryHive hive, const RegistryPath& path,
                               std::u16string_view name);
};

} // namespace oxa::platform
