// The registry: hives 1..5 with case-insensitive keys, values kept as the raw bytes Windows
// stores (REG_SZ is UTF-16LE with its terminator, REG_DWORD four little-endian bytes).
//
// Two back ends:
//   - a read-write text store, one REGEDIT4 file per hive under $OXA_REGISTRY_ROOT (default
//     $XDG_DATA_HOME, else ~/.local/share, + "/oxa/registry"), where the programs keep their
//     own values;
//   - a read-only view of a Windows installation's hive files, read with libhivex, when
//     $OXA_REGISTRY_HIVES names that installation's folder.
//
// Key paths use '\' between components; empty components are ignored. The empty value name
// is the key's default value. Errors carry an errno code:
//   ENOENT  the key or value does not exist        EACCES  write through a read-only key
//   EROFS   write to the Windows hives             ERANGE  the caller's buffer is too small
//   EINVAL  bad hive code, name or data            EBADMSG a damaged store or hive file
//   ENOTSUP a value of another type than asked for
#pragma once

#include "oxa/platform/error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::platform {

enum class RegistryHive : int {
    ClassesRoot = 1,
    CurrentUser = 2,
    LocalMachine = 3,
    Users = 4,
    CurrentConfig = 5,
};
inline constexpr int kRegistryHiveCount = 5;

// Codes 1..5; anything else names no root key.
std::optional<RegistryHive> RegistryHiveFromCode(int code);

// Names and texts compared as Windows compares key and value names: equal when every UTF-16
// unit matches after upper-casing each on its own.
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);
std::u16string_view RegistryHiveName(RegistryHive hive); // u"HKEY_LOCAL_MACHINE"

namespace regtype {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Sz = 1;
inline constexpr std::uint32_t ExpandSz = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
inline constexpr std::uint32_t DwordBigEndian = 5;
inline constexpr std::uint32_t Link = 6;
inline constexpr std::uint32_t MultiSz = 7;
inline constexpr std::uint32_t Qword = 11;
} // namespace regtype

enum class RegistryAccess { Read, ReadWrite };

struct RegistryValue {
    std::uint32_t type = regtype::None;
    std::vector<std::byte> data;
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryValueInfo {
    std::u16string name; // empty for the default value
    std::uint32_t type = regtype::None;
    std::size_t size = 0;
};

class RegistryBackend; // defined beside the sources

class RegistryKey {
  public:
    RegistryHive hive() const { return hive_; }
    const std::u16string& path() const { return path_; }
    RegistryAccess access() const { return access_; }

    Result<RegistryValueInfo> QueryValue(std::u16string_view name) const;
    Result<RegistryValue> ReadValue(std::u16string_view name) const;
    // Copies the value's bytes into `out`; ERANGE (and `out` untouched) when they do not fit.
    Result<std::size_t> ReadValueInto(std::u16string_view name, std::span<std::byte> out) const;
    // REG_SZ or REG_EXPAND_SZ as UTF-16 without its terminator (ENOTSUP for other types).
    Result<std::u16string> ReadString(std::u16string_view name) const;
    // REG_SZ or REG_EXPAND_SZ converted to the ANSI code page into `out`, always terminated:
    // the text and its terminating zero must fit, else ERANGE and `out` holds the empty
    // string. Answers the text's length without the terminator.
    Result<std::size_t> ReadStringAnsi(std::u16string_view name, std::span<char> out) const;
    // REG_DWORD of exactly four bytes.
    Result<std::uint32_t> ReadDword(std::u16string_view name) const;

    Result<std::vector<std::u16string>> Subkeys() const; // names in stored case
    Result<std::vector<RegistryValueInfo>> Values() const;

    // Writes need a key opened with RegistryAccess::ReadWrite (else EACCES).
    Status SetValue(std::u16string_view name, const RegistryValue& value) const;
    Status SetString(std::u16string_view name, std::u16string_view text,
                     std::uint32_t type = regtype::Sz) const;
    Status SetDword(std::u16string_view name, std::uint32_t value) const;
    Status SetMultiString(std::u16string_view name, std::span<const std::u16string> items) const;
    Status DeleteValue(std::u16string_view name) const;

  private:
    friend class Registry;
    RegistryKey(std::shared_ptr<RegistryBackend> backend, RegistryHive hive, std::u16string path,
                RegistryAccess access);
    Status CheckWritable() const;

    std::shared_ptr<RegistryBackend> backend_;
    RegistryHive hive_;
    std::u16string path_;
    RegistryAccess access_;
};

class Registry {
  public:
    // The store where the programs keep their own values (always the text store).
    static Result<Registry> OpenProgramStore();
    // The registry a check reads: the Windows hives when $OXA_REGISTRY_HIVES is set, else the
    // program store.
    static Result<Registry> OpenForChecks();
    static Result<Registry> OpenTextStore(const std::string& folder);
    // `folder` is a Windows installation's root or a flat folder holding the hive files by
    // name. `user` picks the profile under Users/ (default: $OXA_REGISTRY_USER, else the
    // first ordinary profile by name).
    static Result<Registry> OpenWindowsHives(const std::string& folder,
                                             const std::string& user = {});

    bool writable() const;
    Result<RegistryKey> OpenKey(RegistryHive hive, std::u16string_view path,
                                RegistryAccess access = RegistryAccess::Read) const;
    // Opens the key read-write, creating it and any missing parents.
    Result<RegistryKey> CreateKey(RegistryHive hive, std::u16string_view path) const;
    // Deletes the key with all its subkeys and values (ENOENT when absent).
    Status DeleteKey(RegistryHive hive, std::u16string_view path) const;

  private:
    explicit Registry(std::shared_ptr<RegistryBackend> backend) : backend_(std::move(backend)) {}
    std::shared_ptr<RegistryBackend> backend_;
};

// The folder of the program store: $OXA_REGISTRY_ROOT, else $XDG_DATA_HOME or ~/.local/share
// + "/oxa/registry".
Result<std::string> RegistryStoreFolder();

} // namespace oxa::platform
