#include "oxa/platform/dynlib.h"

#include <dlfcn.h>
#include <utility>

namespace oxa::platform {

Result<DynamicLibrary> DynamicLibrary::Load(const std::string& path) {
    ::dlerror(); // drop a message left by an earlier call
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return std::unexpected(MakeError(kErrDynamicLibrary, "load " + Printable(path),
                                         why != nullptr ? why : "dlopen failed"));
    }
    return DynamicLibrary(handle);
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) ::dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void* DynamicLibrary::SymbolIn(void* releasedHandle, const char* name) {
    return releasedHandle != nullptr ? ::dlsym(releasedHandle, name) : nullptr;
}

bool DynamicLibrary::IsLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

void* DynamicLibrary::release() {
    return std::exchange(handle_, nullptr);
}

} // namespace oxa::platform
