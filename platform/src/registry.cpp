#include "oxa/platform/registry.h"

#include "oxa/platform/text.h"
#include "registry_backend.h"
#include "registry_hive_store.h"
#include "registry_limits.h"
#include "registry_text_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace oxa::platform {
namespace {

constexpr std::u16string_view kHiveNames[kRegistryHiveCount] = {
    u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER",   u"HKEY_LOCAL_MACHINE",
    u"HKEY_USERS",        u"HKEY_CURRENT_CONFIG",
};

Status ReadOnlyBackend() {
    return std::unexpected(Error{EROFS, "registry: the hive files are read-only"});
}

bool IsStringType(std::uint32_t type) {
    return type == regtype::Sz || type == regtype::ExpandSz;
}

// The text up to its first zero unit, as a C consumer of the value sees it. An odd trailing
// byte is ignored.
std::u16string StringFromData(std::span<const std::byte> data) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                                (std::to_integer<unsigned>(data[i + 1]) << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

void AppendUnits(std::vector<std::byte>& out, std::u16string_view text) {
    for (char16_t unit : text) {
        out.push_back(static_cast<std::byte>(unit & 0xFF));
        out.push_back(static_cast<std::byte>(unit >> 8));
    }
}

std::string Narrow(std::u16string_view text) {
    return Utf16ToUtf8(text);
}

} // namespace

Error RegistryError(int code, std::u16string_view what, std::string_view why) {
    return Error{code, "registry " + Narrow(what) + ": " + std::string(why)};
}

Result<RegistryPath> SplitRegistryPath(std::u16string_view path) {
    RegistryPath parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            if (end - start > registry_limits::kMaxKeyNameUnits) {
                return std::unexpected(
                    RegistryError(EINVAL, path, "key name longer than 255 units"));
            }
            if (parts.size() >= registry_limits::kMaxPathDepth) {
                return std::unexpected(
                    RegistryError(EINVAL, path, "key path deeper than 512 levels"));
            }
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::u16string JoinRegistryPath(const RegistryPath& path) {
    std::u16string joined;
    for (const auto& part : path) {
        if (!joined.empty()) {
            joined.push_back(u'\\');
        }
        joined += part;
    }
    return joined;
}

Status RegistryBackend::CreateKey(RegistryHive, const RegistryPath&) {
    return ReadOnlyBackend();
}
Status RegistryBackend::DeleteKey(RegistryHive, const RegistryPath&) {
    return ReadOnlyBackend();
}
Status RegistryBackend::SetValue(RegistryHive, const RegistryPath&, std::u16string_view,
                                 const RegistryValue&) {
    return ReadOnlyBackend();
}
Status RegistryBackend::DeleteValue(RegistryHive, const RegistryPath&, std::u16string_view) {
    return ReadOnlyBackend();
}

std::optional<RegistryHive> RegistryHiveFromCode(int code) {
    if (code < 1 || code > kRegistryHiveCount) {
        return std::nullopt;
    }
    return static_cast<RegistryHive>(code);
}

std::u16string_view RegistryHiveName(RegistryHive hive) {
    return kHiveNames[static_cast<int>(hive) - 1];
}

// ---- RegistryKey ------------------------------------------------------------------------

RegistryKey::RegistryKey(std::shared_ptr<RegistryBackend> backend, RegistryHive hive,
                         std::u16string path, RegistryAccess access)
    : backend_(std::move(backend)), hive_(hive), path_(std::move(path)), access_(access) {}

Result<RegistryValue> RegistryKey::ReadValue(std::u16string_view name) const {
    auto parts = SplitRegistryPath(path_);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->Value(hive_, *parts, name);
}

Result<RegistryValueInfo> RegistryKey::QueryValue(std::u16string_view name) const {
    auto value = ReadValue(name);
    if (!value) {
        return std::unexpected(value.error());
    }
    return RegistryValueInfo{std::u16string(name), value->type, value->data.size()};
}

Result<std::size_t> RegistryKey::ReadValueInto(std::u16string_view name,
                                               std::span<std::byte> out) const {
    auto value = ReadValue(name);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (value->data.size() > out.size()) {
        return std::unexpected(RegistryError(ERANGE, name, "value larger than the buffer"));
    }
    if (!value->data.empty()) std::memcpy(out.data(), value->data.data(), value->data.size());
    return value->data.size();
}

Result<std::u16string> RegistryKey::ReadString(std::u16string_view name) const {
    auto value = ReadValue(name);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (!IsStringType(value->type)) {
        return std::unexpected(RegistryError(ENOTSUP, name, "not a string value"));
    }
    return StringFromData(value->data);
}

Result<std::size_t> RegistryKey::ReadStringAnsi(std::u16string_view name,
                                                std::span<char> out) const {
    if (!out.empty()) {
        out[0] = '\0';
    }
    auto text = ReadString(name);
    if (!text) {
        return std::unexpected(text.error());
    }
    const std::string ansi = Utf16ToCodePage(*text, CodePage::Ansi);
    if (out.empty() || ansi.size() > out.size() - 1) {
        return std::unexpected(
            RegistryError(ERANGE, name, "text and terminator exceed the buffer"));
    }
    std::memcpy(out.data(), ansi.data(), ansi.size());
    out[ansi.size()] = '\0';
    return ansi.size();
}

Result<std::uint32_t> RegistryKey::ReadDword(std::u16string_view name) const {
    auto value = ReadValue(name);
    if (!value) {
        return std::unexpected(value.error());
    }
    if (value->type != regtype::Dword || value->data.size() != 4) {
        return std::unexpected(RegistryError(ENOTSUP, name, "not a four-byte REG_DWORD"));
    }
    std::uint32_t result = 0;
    for (int i = 3; i >= 0; --i) {
        result = (result << 8) |
                 std::to_integer<std::uint32_t>(value->data[static_cast<std::size_t>(i)]);
    }
    return result;
}

Result<std::vector<std::u16string>> RegistryKey::Subkeys() const {
    auto parts = SplitRegistryPath(path_);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->Subkeys(hive_, *parts);
}

Result<std::vector<RegistryValueInfo>> RegistryKey::Values() const {
    auto parts = SplitRegistryPath(path_);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->Values(hive_, *parts);
}

Status RegistryKey::CheckWritable() const {
    if (access_ != RegistryAccess::ReadWrite) {
        return std::unexpected(RegistryError(EACCES, path_, "key opened for reading only"));
    }
    return {};
}

Status RegistryKey::SetValue(std::u16string_view name, const RegistryValue& value) const {
    if (auto ok = CheckWritable(); !ok) {
        return ok;
    }
    auto parts = SplitRegistryPath(path_);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->SetValue(hive_, *parts, name, value);
}

Status RegistryKey::SetString(std::u16string_view name, std::u16string_view text,
                              std::uint32_t type) const {
    if (!IsStringType(type)) {
        return std::unexpected(
            RegistryError(EINVAL, name, "SetString needs REG_SZ or REG_EXPAND_SZ"));
    }
    RegistryValue value{type, {}};
    AppendUnits(value.data, text);
    AppendUnits(value.data, std::u16string_view(u"\0", 1));
    return SetValue(name, value);
}

Status RegistryKey::SetDword(std::u16string_view name, std::uint32_t number) const {
    RegistryValue value{regtype::Dword, {}};
    for (int i = 0; i < 4; ++i) {
        value.data.push_back(static_cast<std::byte>((number >> (8 * i)) & 0xFF));
    }
    return SetValue(name, value);
}

Status RegistryKey::SetMultiString(std::u16string_view name,
                                   std::span<const std::u16string> items) const {
    RegistryValue value{regtype::MultiSz, {}};
    for (const auto& item : items) {
        if (item.find(u'\0') != std::u16string::npos) {
            return std::unexpected(
                RegistryError(EINVAL, name, "a REG_MULTI_SZ item holds a zero unit"));
        }
        AppendUnits(value.data, item);
        AppendUnits(value.data, std::u16string_view(u"\0", 1));
    }
    AppendUnits(value.data, std::u16string_view(u"\0", 1));
    return SetValue(name, value);
}

Status RegistryKey::DeleteValue(std::u16string_view name) const {
    if (auto ok = CheckWritable(); !ok) {
        return ok;
    }
    auto parts = SplitRegistryPath(path_);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->DeleteValue(hive_, *parts, name);
}

// ---- Registry ---------------------------------------------------------------------------

Result<std::string> RegistryStoreFolder() {
    if (const char* root = std::getenv("OXA_REGISTRY_ROOT"); root != nullptr && *root != '\0') {
        return std::string(root);
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
        return std::string(data) + "/oxa/registry";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return std::string(home) + "/.local/share/oxa/registry";
    }
    return std::unexpected(
        Error{ENOENT, "registry: neither OXA_REGISTRY_ROOT, XDG_DATA_HOME nor HOME is set"});
}

Result<Registry> Registry::OpenTextStore(const std::string& folder) {
    auto store = TextStore::Open(folder);
    if (!store) {
        return std::unexpected(store.error());
    }
    return Registry(std::move(*store));
}

Result<Registry> Registry::OpenWindowsHives(const std::string& folder, const std::string& user) {
    auto store = HiveStore::Open(folder, user);
    if (!store) {
        return std::unexpected(store.error());
    }
    return Registry(std::move(*store));
}

Result<Registry> Registry::OpenProgramStore() {
    auto folder = RegistryStoreFolder();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return OpenTextStore(*folder);
}

Result<Registry> Registry::OpenForChecks() {
    if (const char* hives = std::getenv("OXA_REGISTRY_HIVES"); hives != nullptr && *hives != '\0') {
        return OpenWindowsHives(hives);
    }
    return OpenProgramStore();
}

bool Registry::writable() const {
    return backend_->writable();
}

Result<RegistryKey> Registry::OpenKey(RegistryHive hive, std::u16string_view path,
                                      RegistryAccess access) const {
    if (!RegistryHiveFromCode(static_cast<int>(hive))) {
        return std::unexpected(RegistryError(EINVAL, path, "no such hive"));
    }
    if (access == RegistryAccess::ReadWrite && !backend_->writable()) {
        return std::unexpected(RegistryError(EROFS, path, "the hive files are read-only"));
    }
    auto parts = SplitRegistryPath(path);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    if (auto exists = backend_->KeyExists(hive, *parts); !exists) {
        return std::unexpected(exists.error());
    }
    return RegistryKey(backend_, hive, JoinRegistryPath(*parts), access);
}

Result<RegistryKey> Registry::CreateKey(RegistryHive hive, std::u16string_view path) const {
    if (!RegistryHiveFromCode(static_cast<int>(hive))) {
        return std::unexpected(RegistryError(EINVAL, path, "no such hive"));
    }
    auto parts = SplitRegistryPath(path);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    if (auto created = backend_->CreateKey(hive, *parts); !created) {
        return std::unexpected(created.error());
    }
    return RegistryKey(backend_, hive, JoinRegistryPath(*parts), RegistryAccess::ReadWrite);
}

Status Registry::DeleteKey(RegistryHive hive, std::u16string_view path) const {
    if (!RegistryHiveFromCode(static_cast<int>(hive))) {
        return std::unexpected(RegistryError(EINVAL, path, "no such hive"));
    }
    auto parts = SplitRegistryPath(path);
    if (!parts) {
        return std::unexpected(parts.error());
    }
    return backend_->DeleteKey(hive, *parts);
}

} // namespace oxa::platform
