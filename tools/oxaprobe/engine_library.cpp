#include "engine_library.h"

#include "oxa/platform/path.h"

#include <dlfcn.h>
#include <utility>

namespace oxa::probe {

std::expected<EngineLibrary, std::string> EngineLibrary::Load(const std::string& distFolder) {
    std::string path = platform::LibraryPath(distFolder, "oxamotor.dll");
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return std::unexpected("cannot load " + path + ": " + (why ? why : "unknown"));
    }
    EngineLibrary library(handle, std::move(path));
    auto bind = [&]<class F>(F& slot, const char* name) {
        slot = reinterpret_cast<F>(::dlsym(handle, name));
    };
    bind(library.init, "AVEInit");
    bind(library.setOptions, "AVESetOptions");
    bind(library.scanFile, "AVEScanFile");
    bind(library.scanMemory, "AVEScanMemory");
    bind(library.scanRegistry, "AVEScanRegistry");
    bind(library.breakScan, "AVEBreak");
    bind(library.unLoad, "AVEUnLoad");
    bind(library.virList, "AVEVirList");
    if (!library.init || !library.setOptions || !library.scanFile || !library.scanMemory ||
        !library.scanRegistry || !library.breakScan || !library.unLoad || !library.virList)
        return std::unexpected(library.path() + " lacks one of the eight exports");
    return library;
}

EngineLibrary::EngineLibrary(EngineLibrary&& other) noexcept {
    *this = std::move(other);
}

EngineLibrary& EngineLibrary::operator=(EngineLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        init = other.init;
        setOptions = other.setOptions;
        scanFile = other.scanFile;
        scanMemory = other.scanMemory;
        scanRegistry = other.scanRegistry;
        breakScan = other.breakScan;
        unLoad = other.unLoad;
        virList = other.virList;
    }
    return *this;
}

EngineLibrary::~EngineLibrary() {
    Close();
}

void EngineLibrary::Close() {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = nullptr;
}

bool EngineLibrary::StillLoaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

} // namespace oxa::probe
