// The read-only view of a Windows installation's registry, assembled from its hive files:
//
//   HKLM\SOFTWARE   Windows/System32/config/SOFTWARE
//   HKLM\SYSTEM     Windows/System32/config/SYSTEM (CurrentControlSet resolved through
//                   Select\Current to ControlSet00N)
//   HKCU            Users/<user>/NTUSER.DAT, with Software\Classes taken from
//                   Users/<user>/AppData/Local/Microsoft/Windows/UsrClass.dat when present
//   HKCR            HKCU\Software\Classes over HKLM\SOFTWARE\Classes (the user's keys win)
//   HKU             .DEFAULT from config/DEFAULT; the user's hive under the user's SID
//                   (from ProfileList) and <SID>_Classes
//   HKCC            HKLM\SYSTEM\CurrentControlSet\Hardware Profiles\Current
//
// A flat folder that holds SOFTWARE, SYSTEM, DEFAULT, NTUSER.DAT and UsrClass.dat by name
// works too. File and folder names are matched without regard to case, as on NTFS.
//
// Each root key is a list of mounts: a hive node shown at a path below the root. A key is
// the union of every mount that reaches it, earlier mounts winning for values and names.
#pragma once

#include "registry_backend.h"
#include "registry_hivex.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace oxa::platform {

class HiveStore final : public RegistryBackend {
  public:
    struct Mount {
        RegistryPath at; // below the root key, in display case
        std::shared_ptr<HiveFile> file;
        HiveNode node = 0;
    };

    static Result<std::shared_ptr<HiveStore>> Open(const std::string& folder,
                                                   const std::string& user);

    Status KeyExists(RegistryHive hive, const RegistryPath& path) const override;
    Result<std::vector<std::u16string>> Subkeys(RegistryHive hive,
                                                const RegistryPath& path) const override;
    Result<std::vector<RegistryValueInfo>> Values(RegistryHive hive,
                                                  const RegistryPath& path) const override;
    Result<RegistryValue> Value(RegistryHive hive, const RegistryPath& path,
                                std::u16string_view name) const override;

  private:
    struct Layer {
        const HiveFile* file;
        HiveNode node;
    };
    struct Resolved {
        std::vector<Layer> layers;            // hive nodes that make up the key
        std::vector<std::u16string> virtuals; // next components of mounts further down
    };
    Result<Resolved> Resolve(RegistryHive hive, const RegistryPath& path) const;

    std::array<std::vector<Mount>, kRegistryHiveCount> mounts_;
};

} // namespace oxa::platform
