#include "library_loading.h"

#include "base_libraries.h"
#include "bases/base_loading.h"
#include "engine_limits.h"
#include "engine_state.h"
#include "module_file/module_file_loader.h"
#include "outside_call.h"
#include "oxa/platform/path.h"
#include "service_table.h"
#include "unpacker_binding.h"

#include <string>

namespace oxa::engine {

namespace {

module_file::ContainerLoader MakeLoader() {
    const TEngineFunctions& services = Services();
    return module_file::ContainerLoader({services.CRC32Update, services.ModExp},
                                        module_file::EnginePublicKey());
}

bool LoadContainer(module_file::ContainerLoader& loader, std::string_view folder,
                   std::string_view windowsName) {
    return loader.LoadContainer(platform::LibraryPath(folder, windowsName).c_str());
}

std::string Truncated(std::string_view folder) {
    return std::string(folder.substr(0, std::min(folder.size(), kFolderBytes)));
}

} // namespace

bool LoadOutsideLibraries(std::string_view engineFolder) {
    ResetServices();
    if (!BindOxaHal(engineFolder) || !BindOxaMM(engineFolder)) return false;
    CallOutside(Services().RegisterCopy, false, std::int32_t{0}); // its answer carries nothing
    auto loader = MakeLoader();
    for (ModuleLibrary module : {ModuleLibrary::Oxasrv, ModuleLibrary::Oxavm,
                                 ModuleLibrary::Oxarclr, ModuleLibrary::Oxaunrt}) {
        if (LoadContainer(loader, engineFolder, ModuleFileName(module)))
            BindModule(module, loader.payload());
        loader.ClearPayload();
    }
    return HandOverTable();
}

void LoadFirstHandleData(std::string_view engineFolder, std::string_view basesFolder) {
    EngineState& state = State();
    state.engineFolder = Truncated(engineFolder);
    state.basesFolder = Truncated(basesFolder);
    // The signature bases (a large one takes a good part of a second) load meanwhile.
    BaseFilesLoad bases(basesFolder, Services());
    BindOxaUnp1(engineFolder, state.tempFolderWide);
    state.recordTotal = 0;
    ResetBaseLibraries();
    auto loader = MakeLoader();
    if (LoadContainer(loader, engineFolder, "\\oxascr.avl"))
        state.recordTotal += LoadBaseLibrary(BaseKind::Script, loader.payload());
    loader.ClearPayload();
    if (LoadContainer(loader, engineFolder, "\\oxawin.avl"))
        state.recordTotal += LoadBaseLibrary(BaseKind::Win32, loader.payload());
    loader.ClearPayload();

    const UnpackerLibrary& unpacker = Unpacker();
    const Zip7Family zip7{unpacker.Symbol("ZIP7_Open"), unpacker.Symbol("ZIP7_GetFirst"),
                          unpacker.Symbol("ZIP7_GetNext"), unpacker.Symbol("ZIP7_Close")};
    state.recordTotal += bases.Finish(zip7);
}

} // namespace oxa::engine
