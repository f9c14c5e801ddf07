#include "core/temp_names.h"

#include "core/limits.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"

#include <mutex>

namespace oxa::unp {
namespace {

struct Folder {
    std::mutex lock;
    std::string bytes; // separators normalised to '/'
};

Folder& TheFolder() {
    static Folder folder;
    return folder;
}

} // namespace

bool SetTempFolder(std::u16string_view folder) {
    if (folder.size() >= kTempFolderChars) return false;
    std::string bytes = platform::NormalizeSeparators(platform::Utf16ToUtf8(folder));
    Folder& f = TheFolder();
    std::lock_guard lock(f.lock);
    f.bytes = std::move(bytes);
    return true;
}

std::string TempFileName(std::string_view tag, std::uintptr_t handle, int32_t index) {
    std::string name;
    {
        Folder& f = TheFolder();
        std::lock_guard lock(f.lock);
        name = f.bytes;
    }
    // No folder: no name, never one in the root folder.
    if (name.empty()) return {};
    name += '/';
    name += tag;
    name += '_';
    name += std::to_string(static_cast<int64_t>(handle));
    name += '_';
    name += std::to_string(index);
    name += ".tmp";
    return name;
}

} // namespace oxa::unp
