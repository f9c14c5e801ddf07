#include "engine_library.h"

#include "oxa/platform/path.h"

#include <utility>

namespace oxa::probe {

std::expected<EngineLibrary, std::string> EngineLibrary::Load(const std::string& distFolder) {
    std::string path = platform::LibraryPath(distFolder, "oxamotor.dll");
    auto loaded = platform::DynamicLibrary::Load(path);
    if (!loaded) return std::unexpected("cannot load " + path + ": " + loaded.error().message);
    EngineLibrary library(std::move(*loaded), std::move(path));
    auto bind = [&]<class F>(F& slot, const char* name) {
        slot = library.library_.Function<F>(name);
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

void EngineLibrary::Close() {
    library_ = {};
}

bool EngineLibrary::StillLoaded(const std::string& path) {
    return platform::DynamicLibrary::IsLoaded(path);
}

} // namespace oxa::probe
