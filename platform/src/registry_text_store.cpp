#include "registry_text_store.h"

#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "registry_case.h"
#include "registry_limits.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::platform {
namespace {

RegistryPath FullPath(RegistryHive hive, const RegistryPath& path) {
    RegistryPath full;
    full.reserve(path.size() + 1);
    full.emplace_back(RegistryHiveName(hive));
    full.insert(full.end(), path.begin(), path.end());
    return full;
}

std::u16string FoldedKey(RegistryHive hive, const RegistryPath& path) {
    return FoldRegistryName(JoinRegistryPath(FullPath(hive, path)));
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// A key exists when it has an entry, is the parent of one, or is the hive's root.
bool KeyPresent(const TextDocument& document, const RegistryPath& path,
                std::u16string_view folded) {
    if (path.empty() || document.keys.contains(std::u16string(folded))) return true;
    const std::u16string prefix = std::u16string(folded) + u'\\';
    auto next = document.keys.lower_bound(prefix);
    return next != document.keys.end() && StartsWith(next->first, prefix);
}

const TextKey* FindEntry(const TextDocument& document, std::u16string_view folded) {
    auto found = document.keys.find(std::u16string(folded));
    return found == document.keys.end() ? nullptr : &found->second;
}

Error NoKey(const RegistryPath& path) {
    return RegistryError(ENOENT, JoinRegistryPath(path), "no such key");
}

Status CheckName(std::u16string_view name, std::size_t maxUnits) {
    if (name.size() > maxUnits || !IsWritableRegistryName(name)) {
        return std::unexpected(
            RegistryError(EINVAL, name, "name too long or holds an unwritable character"));
    }
    return {};
}

// mkdir -p with mode 0700 for each level it creates.
Status MakeFolders(const std::string& folder) {
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/') continue;
        const std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(LastError("mkdir " + Printable(level)));
        }
    }
    if (!FolderExists(folder)) {
        return std::unexpected(
            MakeError(ENOTDIR, "registry store " + Printable(folder), "not a folder"));
    }
    return {};
}

// An exclusive flock on the store's lock file, released on destruction.
class StoreLock {
  public:
    static Result<StoreLock> Take(const std::string& folder) {
        auto file = OpenFile(folder + "/.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
        if (!file) return std::unexpected(file.error());
        while (::flock(file->fd(), LOCK_EX) != 0) {
            if (errno != EINTR) return std::unexpected(LastError("flock " + Printable(folder)));
        }
        return StoreLock(std::move(*file));
    }

  private:
    explicit StoreLock(File file) : file_(std::move(file)) {}
    File file_; // closing the descriptor drops the lock
};

Status SyncFolder(const std::string& folder) {
    auto dir = OpenFile(folder, O_RDONLY | O_DIRECTORY);
    if (!dir) return std::unexpected(dir.error());
    return dir->Sync();
}

} // namespace

Result<std::shared_ptr<TextStore>> TextStore::Open(const std::string& folder) {
    if (folder.empty()) {
        return std::unexpected(Error{EINVAL, "registry store: empty folder name"});
    }
    if (auto made = MakeFolders(folder); !made) return std::unexpected(made.error());
    return std::make_shared<TextStore>(folder);
}

std::string TextStore::HiveFile(RegistryHive hive) const {
    return folder_ + "/" + Utf16ToUtf8(RegistryHiveName(hive)) + ".reg";
}

Result<const TextDocument*> TextStore::Load(RegistryHive hive) const {
    // Reads take no lock: a change replaces the file whole by a rename, so a read that met a
    // rename between its look and its open simply looks again.
    constexpr int kAttempts = 16;
    for (int attempt = 1;; ++attempt) {
        auto loaded = LoadOnce(hive);
        if (loaded || attempt == kAttempts) return loaded;
        const int code = loaded.error().code;
        if (code != kErrChangedOnOpen && code != ENOENT) return loaded;
    }
}

Result<const TextDocument*> TextStore::LoadOnce(RegistryHive hive) const {
    Cached& cached = cache_[static_cast<std::size_t>(hive) - 1];
    const std::string file = HiveFile(hive);
    FileStamp stamp;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        stamp = {true,
                 st.st_dev,
                 st.st_ino,
                 static_cast<std::uint64_t>(st.st_size),
                 st.st_mtim.tv_sec,
                 st.st_mtim.tv_nsec};
    } else if (errno != ENOENT) {
        return std::unexpected(LastError("stat " + Printable(file)));
    }
    if (cached.loaded && cached.stamp == stamp) return &cached.document;

    TextDocument document;
    if (stamp.exists) {
        auto bytes = ReadWholeFile(file, registry_limits::kMaxStoreFileBytes);
        if (!bytes) return std::unexpected(bytes.error());
        auto parsed = ParseRegedit4(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        if (!parsed) {
            return std::unexpected(MakeError(EBADMSG, Printable(file), parsed.error().message));
        }
        for (const auto& [folded, key] : parsed->keys) {
            if (!RegistryNamesEqual(key.path.front(), RegistryHiveName(hive))) {
                return std::unexpected(
                    MakeError(EBADMSG, Printable(file), "holds a key of another hive"));
            }
        }
        document = std::move(*parsed);
    }
    cached = Cached{true, stamp, std::move(document)};
    return &cached.document;
}

Status TextStore::Modify(RegistryHive hive, const Edit& edit) {
    std::lock_guard guard(mutex_);
    auto lock = StoreLock::Take(folder_);
    if (!lock) return std::unexpected(lock.error());
    // Another process may have replaced the file since our last look.
    cache_[static_cast<std::size_t>(hive) - 1].loaded = false;
    auto current = Load(hive);
    if (!current) return std::unexpected(current.error());
    TextDocument changed = **current;
    if (auto ok = edit(changed); !ok) return ok;

    const std::string text = WriteRegedit4(changed);
    const std::string file = HiveFile(hive);
    std::string prefix = ".";
    prefix += Utf16ToUtf8(RegistryHiveName(hive));
    prefix += ".tmp.";
    auto temp = TempFile::CreateUnique(folder_, prefix);
    if (!temp) return std::unexpected(temp.error());
    if (auto ok = temp->file().WriteAt(0, std::as_bytes(std::span(text.data(), text.size()))); !ok)
        return ok;
    if (auto ok = temp->file().Sync(); !ok) return ok;
    if (::rename(temp->path().c_str(), file.c_str()) != 0) {
        return std::unexpected(LastError("rename " + Printable(temp->path())));
    }
    temp->Keep();
    cache_[static_cast<std::size_t>(hive) - 1].loaded = false;
    return SyncFolder(folder_);
}

Status TextStore::KeyExists(RegistryHive hive, const RegistryPath& path) const {
    std::lock_guard guard(mutex_);
    auto document = Load(hive);
    if (!document) return std::unexpected(document.error());
    if (!KeyPresent(**document, path, FoldedKey(hive, path))) return std::unexpected(NoKey(path));
    return {};
}

Result<std::vector<std::u16string>> TextStore::Subkeys(RegistryHive hive,
                                                       const RegistryPath& path) const {
    std::lock_guard guard(mutex_);
    auto document = Load(hive);
    if (!document) return std::unexpected(document.error());
    const std::u16string folded = FoldedKey(hive, path);
    if (!KeyPresent(**document, path, folded)) return std::unexpected(NoKey(path));
    const std::u16string prefix = folded + u'\\';
    const std::size_t depth = path.size() + 1; // index of the child in a full path
    std::vector<std::u16string> names;
    std::set<std::u16string> seen;
    for (auto it = (*document)->keys.lower_bound(prefix);
         it != (*document)->keys.end() && StartsWith(it->first, prefix); ++it) {
        if (it->second.path.size() <= depth) continue;
        const std::u16string& child = it->second.path[depth];
        if (seen.insert(FoldRegistryName(child)).second) names.push_back(child);
    }
    // In the order of their folded names, as a hive lists them.
    std::ranges::sort(names, {}, [](const std::u16string& name) { return FoldRegistryName(name); });
    return names;
}

Result<std::vector<RegistryValueInfo>> TextStore::Values(RegistryHive hive,
                                                         const RegistryPath& path) const {
    std::lock_guard guard(mutex_);
    auto document = Load(hive);
    if (!document) return std::unexpected(document.error());
    const std::u16string folded = FoldedKey(hive, path);
    if (!KeyPresent(**document, path, folded)) return std::unexpected(NoKey(path));
    std::vector<RegistryValueInfo> values;
    if (const TextKey* key = FindEntry(**document, folded)) {
        for (const auto& [name, value] : key->values) {
            values.push_back({name, value.type, value.data.size()});
        }
    }
    return values;
}

Result<RegistryValue> TextStore::Value(RegistryHive hive, const RegistryPath& path,
                                       std::u16string_view name) const {
    std::lock_guard guard(mutex_);
    auto document = Load(hive);
    if (!document) return std::unexpected(document.error());
    const std::u16string folded = FoldedKey(hive, path);
    if (!KeyPresent(**document, path, folded)) return std::unexpected(NoKey(path));
    if (const TextKey* key = FindEntry(**document, folded)) {
        for (const auto& [stored, value] : key->values) {
            if (RegistryNamesEqual(stored, name)) return value;
        }
    }
    return std::unexpected(RegistryError(ENOENT, name, "no such value"));
}

Status TextStore::CreateKey(RegistryHive hive, const RegistryPath& path) {
    for (const auto& part : path) {
        if (auto ok = CheckName(part, registry_limits::kMaxKeyNameUnits); !ok) return ok;
    }
    return Modify(hive, [&](TextDocument& document) -> Status {
        const std::u16string folded = FoldedKey(hive, path);
        if (KeyPresent(document, path, folded)) return {};
        if (document.keys.size() >= registry_limits::kMaxStoreKeys) {
            return std::unexpected(RegistryError(ENOSPC, JoinRegistryPath(path), "too many keys"));
        }
        document.keys.try_emplace(folded, TextKey{FullPath(hive, path), {}});
        return {};
    });
}

Status TextStore::DeleteKey(RegistryHive hive, const RegistryPath& path) {
    if (path.empty()) {
        return std::unexpected(
            RegistryError(EACCES, RegistryHiveName(hive), "a root key cannot be deleted"));
    }
    return Modify(hive, [&](TextDocument& document) -> Status {
        const std::u16string folded = FoldedKey(hive, path);
        if (!KeyPresent(document, path, folded)) return std::unexpected(NoKey(path));
        document.keys.erase(folded);
        const std::u16string prefix = folded + u'\\';
        auto it = document.keys.lower_bound(prefix);
        while (it != document.keys.end() && StartsWith(it->first, prefix))
            it = document.keys.erase(it);
        return {};
    });
}

Status TextStore::SetValue(RegistryHive hive, const RegistryPath& path, std::u16string_view name,
                           const RegistryValue& value) {
    if (auto ok = CheckName(name, registry_limits::kMaxValueNameUnits); !ok) return ok;
    if (value.data.size() > registry_limits::kMaxStoreValueBytes) {
        return std::unexpected(RegistryError(EINVAL, name, "value larger than 16 MiB"));
    }
    return Modify(hive, [&](TextDocument& document) -> Status {
        const std::u16string folded = FoldedKey(hive, path);
        if (!KeyPresent(document, path, folded)) return std::unexpected(NoKey(path));
        TextKey& key =
            document.keys.try_emplace(folded, TextKey{FullPath(hive, path), {}}).first->second;
        for (auto& [stored, old] : key.values) {
            if (RegistryNamesEqual(stored, name)) {
                old = value;
                return {};
            }
        }
        key.values.emplace_back(std::u16string(name), value);
        return {};
    });
}

Status TextStore::DeleteValue(RegistryHive hive, const RegistryPath& path,
                              std::u16string_view name) {
    return Modify(hive, [&](TextDocument& document) -> Status {
        const std::u16string folded = FoldedKey(hive, path);
        if (!KeyPresent(document, path, folded)) return std::unexpected(NoKey(path));
        auto found = document.keys.find(folded);
        if (found != document.keys.end()) {
            auto& values = found->second.values;
            for (auto it = values.begin(); it != values.end(); ++it) {
                if (RegistryNamesEqual(it->first, name)) {
                    values.erase(it);
                    return {};
                }
            }
        }
        return std::unexpected(RegistryError(ENOENT, name, "no such value"));
    });
}

} // namespace oxa::platform
