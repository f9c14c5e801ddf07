#include "registry_hivex.h"

#include "oxa/platform/dynlib.h"
#include "oxa/platform/text.h"
#include "registry_case.h"
#include "registry_limits.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <hivex.h>
#include <sys/stat.h>

namespace oxa::platform {
namespace {

struct HivexApi {
    decltype(&hivex_open) open = nullptr;
    decltype(&hivex_close) close = nullptr;
    decltype(&hivex_root) root = nullptr;
    decltype(&hivex_node_children) nodeChildren = nullptr;
    decltype(&hivex_node_name) nodeName = nullptr;
    decltype(&hivex_node_values) nodeValues = nullptr;
    decltype(&hivex_value_key) valueKey = nullptr;
    decltype(&hivex_value_value) valueValue = nullptr;
};

Result<HivexApi> LoadApi() {
    auto library = DynamicLibrary::Load("libhivex.so.0");
    if (!library) return std::unexpected(library.error());
    HivexApi api;
    bool complete = true;
    auto bind = [&](auto& slot, const char* name) {
        slot = library->Function<std::remove_reference_t<decltype(slot)>>(name);
        complete &= slot != nullptr;
    };
    bind(api.open, "hivex_open");
    bind(api.close, "hivex_close");
    bind(api.root, "hivex_root");
    bind(api.nodeChildren, "hivex_node_children");
    bind(api.nodeName, "hivex_node_name");
    bind(api.nodeValues, "hivex_node_values");
    bind(api.valueKey, "hivex_value_key");
    bind(api.valueValue, "hivex_value_value");
    if (!complete)
        return std::unexpected(Error{kErrDynamicLibrary, "libhivex.so.0: missing functions"});
    library->release(); // hive handles live until the process ends at the latest
    return api;
}

// Loaded once; immutable afterwards.
const Result<HivexApi>& Api() {
    static const Result<HivexApi> api = LoadApi();
    return api;
}

hive_h* H(void* handle) {
    return static_cast<hive_h*>(handle);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Malloced = std::unique_ptr<T, FreeDeleter>;

// Counts a zero-terminated handle array, refusing more than the per-key bound.
std::optional<std::size_t> BoundedCount(const std::size_t* items) {
    for (std::size_t n = 0; n <= registry_limits::kMaxEntriesPerKey; ++n) {
        if (items[n] == 0) return n;
    }
    return std::nullopt;
}

// hivex hands names over as UTF-8; one that cannot be converted from the hive's UTF-16 or
// Latin-1 comes back null and is skipped.
std::optional<std::u16string> Name(char* utf8) {
    Malloced<char> owned(utf8);
    if (!owned) return std::nullopt;
    return Utf8ToUtf16(owned.get());
}

} // namespace

Result<std::shared_ptr<HiveFile>> HiveFile::Open(const std::string& path) {
    const auto& api = Api();
    if (!api) return std::unexpected(api.error());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(LastError("hive " + Printable(path)));
    if (!S_ISREG(st.st_mode))
        return std::unexpected(
            MakeError(kErrNotRegularFile, "hive " + Printable(path), "not a regular file"));
    if (static_cast<std::uint64_t>(st.st_size) > registry_limits::kMaxHiveFileBytes) {
        return std::unexpected(
            MakeError(kErrTooLarge, "hive " + Printable(path), "larger than 2 GiB"));
    }
    errno = 0;
    hive_h* handle = api->open(path.c_str(), 0);
    if (handle == nullptr) {
        const int code = errno;
        return std::unexpected(
            MakeError(EBADMSG, "hive " + Printable(path),
                      std::string("not a readable hive: ") + std::strerror(code)));
    }
    const HiveNode root = api->root(handle);
    if (root == 0) {
        api->close(handle);
        return std::unexpected(MakeError(EBADMSG, "hive " + Printable(path), "no root key"));
    }
    return std::shared_ptr<HiveFile>(new HiveFile(handle, path, root));
}

HiveFile::~HiveFile() {
    if (handle_ != nullptr) Api()->close(H(handle_));
}

Error HiveFile::Damaged(std::string_view what) const {
    const int code = errno;
    return MakeError(EBADMSG, "hive " + Printable(path_),
                     std::string(what) +
                         (code != 0 ? std::string(": ") + std::strerror(code) : ""));
}

void HiveFile::SetRootAlias(std::u16string alias, std::u16string target) {
    alias_.emplace(std::move(alias), std::move(target));
}

Result<std::vector<HiveChild>> HiveFile::Children(HiveNode node) const {
    errno = 0;
    Malloced<hive_node_h> children(Api()->nodeChildren(H(handle_), node));
    if (!children) return std::unexpected(Damaged("damaged subkey list"));
    const auto count = BoundedCount(children.get());
    if (!count) return std::unexpected(Damaged("subkey list longer than the bound"));
    std::vector<HiveChild> result;
    result.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        if (auto name = Name(Api()->nodeName(H(handle_), children.get()[i]))) {
            result.push_back({std::move(*name), children.get()[i]});
        }
    }
    return result;
}

Result<HiveNode> HiveFile::Child(HiveNode node, std::u16string_view name) const {
    std::u16string_view wanted = name;
    if (node == root_ && alias_ && RegistryNamesEqual(name, alias_->first)) wanted = alias_->second;
    auto children = Children(node);
    if (!children) return std::unexpected(children.error());
    for (const auto& child : *children) {
        if (RegistryNamesEqual(child.name, wanted)) return child.node;
    }
    return std::unexpected(RegistryError(ENOENT, name, "no such key"));
}

Result<HiveNode> HiveFile::Descend(HiveNode node, const RegistryPath& path) const {
    for (const auto& part : path) {
        auto child = Child(node, part);
        if (!child) return child;
        node = *child;
    }
    return node;
}

Result<std::vector<HiveValueEntry>> HiveFile::Values(HiveNode node) const {
    errno = 0;
    Malloced<hive_value_h> values(Api()->nodeValues(H(handle_), node));
    if (!values) return std::unexpected(Damaged("damaged value list"));
    const auto count = BoundedCount(values.get());
    if (!count) return std::unexpected(Damaged("value list longer than the bound"));
    std::vector<HiveValueEntry> result;
    result.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        if (auto name = Name(Api()->valueKey(H(handle_), values.get()[i]))) {
            result.push_back({std::move(*name), values.get()[i]});
        }
    }
    return result;
}

Result<RegistryValue> HiveFile::Value(std::size_t handle) const {
    // The type is any 32-bit number the hive holds, often outside the hive_type enumeration,
    // so it is received as a plain integer: reading such a value as the enum is undefined.
    static_assert(sizeof(hive_type) == sizeof(std::uint32_t));
    std::uint32_t type = 0;
    std::size_t length = 0;
    errno = 0;
    Malloced<char> data(
        Api()->valueValue(H(handle_), handle, reinterpret_cast<hive_type*>(&type), &length));
    if (!data) return std::unexpected(Damaged("damaged value data"));
    if (length > registry_limits::kMaxHiveValueBytes)
        return std::unexpected(Damaged("value larger than the bound"));
    RegistryValue value{type, std::vector<std::byte>(length)};
    if (length != 0) std::memcpy(value.data.data(), data.get(), length);
    return value;
}

Result<RegistryValue> HiveFile::Value(HiveNode node, std::u16string_view name) const {
    auto values = Values(node);
    if (!values) return std::unexpected(values.error());
    for (const auto& entry : *values) {
        if (RegistryNamesEqual(entry.name, name)) return Value(entry.handle);
    }
    return std::unexpected(RegistryError(ENOENT, name, "no such value"));
}

} // namespace oxa::platform
