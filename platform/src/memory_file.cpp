#include "oxa/platform/memory_file.h"

#include "oxa/platform/link.h"

#include <sys/mman.h>

namespace oxa::platform {

Result<MemoryFile> MemoryFile::Create(std::string_view label) {
    const std::string name(label);
    auto file = AdoptDescriptor(::memfd_create(name.c_str(), MFD_CLOEXEC), "memfd_create " + name);
    if (!file) return std::unexpected(file.error());
    return MemoryFile(std::move(*file));
}

std::string MemoryFile::path() const {
    return "/proc/self/fd/" + std::to_string(file_.fd());
}

} // namespace oxa::platform
