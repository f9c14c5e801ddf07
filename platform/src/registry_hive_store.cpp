#include "registry_hive_store.h"

#include "oxa/platform/file.h"
#include "oxa/platform/text.h"
#include "registry_case.h"
#include "registry_limits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace oxa::platform {
namespace {

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry of `folder` named `name` in any case.
std::optional<std::string> FindEntry(const std::string& folder, std::string_view name) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::optional<std::string> exact;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view found = entry->d_name;
        if (found == name) return folder + "/" + std::string(found);
        if (!exact && AsciiEqualNoCase(found, name)) exact = folder + "/" + std::string(found);
    }
    return exact;
}

std::optional<std::string> FindPath(std::string folder,
                                    std::initializer_list<std::string_view> parts) {
    for (auto part : parts) {
        auto next = FindEntry(folder, part);
        if (!next) return std::nullopt;
        folder = std::move(*next);
    }
    return folder;
}

Result<std::shared_ptr<HiveFile>> OpenIfPresent(const std::optional<std::string>& path) {
    if (!path || !FileExists(*path)) return std::shared_ptr<HiveFile>{};
    return HiveFile::Open(*path);
}

// Profiles that hold no real user's settings.
bool IsTemplateProfile(std::string_view name) {
    for (std::string_view skip : {"Default", "Default User", "Public", "All Users"}) {
        if (AsciiEqualNoCase(name, skip)) return true;
    }
    return false;
}

std::optional<std::string> PickUser(const std::string& usersFolder, const std::string& wanted) {
    if (!wanted.empty())
        return FindEntry(usersFolder, wanted).transform([&](auto) { return wanted; });
    std::unique_ptr<DIR, DirCloser> dir(::opendir(usersFolder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || IsTemplateProfile(name)) continue;
        if (FindPath(usersFolder, {name, "NTUSER.DAT"})) names.push_back(name);
    }
    std::ranges::sort(names);
    if (names.empty()) return std::nullopt;
    return names.front();
}

std::u16string StringOf(const RegistryValue& value) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const auto unit =
            static_cast<char16_t>(std::to_integer<unsigned>(value.data[i]) |
                                  (std::to_integer<unsigned>(value.data[i + 1]) << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// The SID under which the user's hive appears in HKU: the ProfileList entry whose profile
// folder is the user's; with no user name, the only ordinary profile listed.
std::u16string UserSid(const HiveFile* software, const std::string& user) {
    const std::u16string fallback = user.empty() ? u"User" : Utf8ToUtf16(user);
    if (software == nullptr) return fallback;
    auto list = software->Descend(software->root(),
                                  {u"Microsoft", u"Windows NT", u"CurrentVersion", u"ProfileList"});
    if (!list) return fallback;
    auto profiles = software->Children(*list);
    if (!profiles) return fallback;
    std::vector<std::u16string> ordinary;
    for (const auto& profile : *profiles) {
        if (profile.name.starts_with(u"S-1-5-21-")) ordinary.push_back(profile.name);
        auto image = software->Value(profile.node, u"ProfileImagePath");
        if (!image || user.empty()) continue;
        const std::u16string path = StringOf(*image);
        const std::size_t slash = path.find_last_of(u"\\/");
        const std::u16string_view leaf = slash == std::u16string::npos
                                             ? std::u16string_view(path)
                                             : std::u16string_view(path).substr(slash + 1);
        if (RegistryNamesEqual(leaf, fallback)) return profile.name;
    }
    if (user.empty() && ordinary.size() == 1) return ordinary.front();
    return fallback;
}

// CurrentControlSet stands for ControlSet00N, N from Select\Current.
void ResolveCurrentControlSet(HiveFile& system) {
    auto select = system.Child(system.root(), u"Select");
    if (!select) return;
    auto current = system.Value(*select, u"Current");
    if (!current || current->type != regtype::Dword || current->data.size() != 4) return;
    std::uint32_t number = 0;
    for (int i = 3; i >= 0; --i) {
        number = (number << 8) |
                 std::to_integer<std::uint32_t>(current->data[static_cast<std::size_t>(i)]);
    }
    if (number == 0 || number > registry_limits::kMaxControlSet) return;
    std::u16string target = u"ControlSet";
    const std::string digits = std::to_string(number);
    target.append(3 - std::min<std::size_t>(3, digits.size()), u'0');
    target += Utf8ToUtf16(digits);
    system.SetRootAlias(u"CurrentControlSet", std::move(target));
}

bool PrefixMatches(const RegistryPath& path, const RegistryPath& prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!RegistryNamesEqual(path[i], prefix[i])) return false;
    }
    return true;
}

std::size_t Index(RegistryHive hive) {
    return static_cast<std::size_t>(hive) - 1;
}

} // namespace

Result<std::shared_ptr<HiveStore>> HiveStore::Open(const std::string& folder,
                                                   const std::string& wantedUser) {
    if (!FolderExists(folder)) {
        return std::unexpected(MakeError(ENOENT, "hives " + Printable(folder), "not a folder"));
    }
    std::string user = wantedUser;
    if (user.empty()) {
        if (const char* env = std::getenv("OXA_REGISTRY_USER"); env != nullptr) user = env;
    }
    std::optional<std::string> software, system, defaultHive, ntuser, usrclass;
    if (auto config = FindPath(folder, {"Windows", "System32", "config"})) {
        software = FindEntry(*config, "SOFTWARE");
        system = FindEntry(*config, "SYSTEM");
        defaultHive = FindEntry(*config, "DEFAULT");
        if (auto users = FindPath(folder, {"Users"})) {
            if (auto picked = PickUser(*users, user)) {
                user = *picked;
                ntuser = FindPath(*users, {user, "NTUSER.DAT"});
                usrclass = FindPath(
                    *users, {user, "AppData", "Local", "Microsoft", "Windows", "UsrClass.dat"});
            }
        }
    } else {
        software = FindEntry(folder, "SOFTWARE");
        system = FindEntry(folder, "SYSTEM");
        defaultHive = FindEntry(folder, "DEFAULT");
        ntuser = FindEntry(folder, "NTUSER.DAT");
        usrclass = FindEntry(folder, "UsrClass.dat");
    }

    std::array<std::shared_ptr<HiveFile>, 5> files;
    const std::array<const std::optional<std::string>*, 5> paths = {
        &software, &system, &defaultHive, &ntuser, &usrclass};
    bool any = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto file = OpenIfPresent(*paths[i]);
        if (!file) return std::unexpected(file.error());
        files[i] = std::move(*file);
        any |= files[i] != nullptr;
    }
    if (!any)
        return std::unexpected(
            MakeError(ENOENT, "hives " + Printable(folder), "no hive files found"));
    const auto& [softwareHive, systemHive, defaultFile, ntuserHive, usrclassHive] = files;
    if (systemHive) ResolveCurrentControlSet(*systemHive);

    auto store = std::make_shared<HiveStore>();
    auto mount = [&](RegistryHive hive, RegistryPath at, const std::shared_ptr<HiveFile>& file,
                     std::optional<HiveNode> node) {
        if (file && node) store->mounts_[Index(hive)].push_back({std::move(at), file, *node});
    };
    auto nodeAt = [](const std::shared_ptr<HiveFile>& file,
                     const RegistryPath& path) -> std::optional<HiveNode> {
        if (!file) return std::nullopt;
        auto node = file->Descend(file->root(), path);
        return node ? std::optional(*node) : std::nullopt;
    };
    auto root = [](const std::shared_ptr<HiveFile>& file) -> std::optional<HiveNode> {
        return file ? std::optional(file->root()) : std::nullopt;
    };

    // The user's classes: UsrClass.dat when present, else NTUSER.DAT's own Software\Classes.
    if (usrclassHive) {
        mount(RegistryHive::ClassesRoot, {}, usrclassHive, root(usrclassHive));
    } else {
        mount(RegistryHive::ClassesRoot, {}, ntuserHive,
              nodeAt(ntuserHive, {u"Software", u"Classes"}));
    }
    mount(RegistryHive::ClassesRoot, {}, softwareHive, nodeAt(softwareHive, {u"Classes"}));

    mount(RegistryHive::CurrentUser, {u"Software", u"Classes"}, usrclassHive, root(usrclassHive));
    mount(RegistryHive::CurrentUser, {}, ntuserHive, root(ntuserHive));

    mount(RegistryHive::LocalMachine, {u"SOFTWARE"}, softwareHive, root(softwareHive));
    mount(RegistryHive::LocalMachine, {u"SYSTEM"}, systemHive, root(systemHive));

    const std::u16string sid = UserSid(softwareHive.get(), user);
    mount(RegistryHive::Users, {u".DEFAULT"}, defaultFile, root(defaultFile));
    mount(RegistryHive::Users, {sid}, ntuserHive, root(ntuserHive));
    mount(RegistryHive::Users, {sid + u"_Classes"}, usrclassHive, root(usrclassHive));

    mount(RegistryHive::CurrentConfig, {}, systemHive,
          nodeAt(systemHive, {u"CurrentControlSet", u"Hardware Profiles", u"Current"}));
    return store;
}

Result<HiveStore::Resolved> HiveStore::Resolve(RegistryHive hive, const RegistryPath& path) const {
    Resolved resolved;
    for (const Mount& mount : mounts_[Index(hive)]) {
        const std::size_t depth = mount.at.size();
        if (path.size() >= depth && PrefixMatches(path, mount.at, depth)) {
            const RegistryPath rest(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end());
            auto node = mount.file->Descend(mount.node, rest);
            if (node) {
                resolved.layers.push_back({mount.file.get(), *node});
            } else if (node.error().code != ENOENT) {
                return std::unexpected(node.error());
            }
        } else if (path.size() < depth && PrefixMatches(mount.at, path, path.size())) {
            resolved.virtuals.push_back(mount.at[path.size()]);
        }
    }
    return resolved;
}

Status HiveStore::KeyExists(RegistryHive hive, const RegistryPath& path) const {
    auto resolved = Resolve(hive, path);
    if (!resolved) return std::unexpected(resolved.error());
    if (path.empty() || !resolved->layers.empty() || !resolved->virtuals.empty()) return {};
    return std::unexpected(RegistryError(ENOENT, JoinRegistryPath(path), "no such key"));
}

Result<std::vector<std::u16string>> HiveStore::Subkeys(RegistryHive hive,
                                                       const RegistryPath& path) const {
    if (auto exists = KeyExists(hive, path); !exists) return std::unexpected(exists.error());
    auto resolved = Resolve(hive, path);
    if (!resolved) return std::unexpected(resolved.error());
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    auto add = [&](const std::u16string& name) {
        if (seen.insert(FoldRegistryName(name)).second) names.push_back(name);
    };
    for (const auto& name : resolved->virtuals)
        add(name);
    for (const Layer& layer : resolved->layers) {
        auto children = layer.file->Children(layer.node);
        if (!children) return std::unexpected(children.error());
        for (const auto& child : *children)
            add(child.name);
        const auto& alias = layer.file->rootAlias();
        if (alias && layer.node == layer.file->root() &&
            layer.file->Child(layer.node, alias->first)) {
            add(alias->first);
        }
    }
    return names;
}

Result<std::vector<RegistryValueInfo>> HiveStore::Values(RegistryHive hive,
                                                         const RegistryPath& path) const {
    if (auto exists = KeyExists(hive, path); !exists) return std::unexpected(exists.error());
    auto resolved = Resolve(hive, path);
    if (!resolved) return std::unexpected(resolved.error());
    std::vector<RegistryValueInfo> infos;
    std::set<std::u16string> seen;
    for (const Layer& layer : resolved->layers) {
        auto values = layer.file->Values(layer.node);
        if (!values) return std::unexpected(values.error());
        for (const auto& entry : *values) {
            if (!seen.insert(FoldRegistryName(entry.name)).second) continue;
            auto value = layer.file->Value(entry.handle);
            if (!value) return std::unexpected(value.error());
            infos.push_back({entry.name, value->type, value->data.size()});
        }
    }
    return infos;
}

Result<RegistryValue> HiveStore::Value(RegistryHive hive, const RegistryPath& path,
                                       std::u16string_view name) const {
    if (auto exists = KeyExists(hive, path); !exists) return std::unexpected(exists.error());
    auto resolved = Resolve(hive, path);
    if (!resolved) return std::unexpected(resolved.error());
    for (const Layer& layer : resolved->layers) {
        auto value = layer.file->Value(layer.node, name);
        if (value || value.error().code != ENOENT) return value;
    }
    return std::unexpected(RegistryError(ENOENT, name, "no such value"));
}

} // namespace oxa::platform
