#include "base_libraries.h"

#include "outside_call.h"
#include "service_table.h"

namespace oxa::engine {

namespace {

BaseLibrary gScript;
BaseLibrary gWin32;

BaseLibrary& Mutable(BaseKind kind) {
    return kind == BaseKind::Script ? gScript : gWin32;
}

void* Lookup(void* module, const char* name) {
    return CallOutside(Services().DynamicGetProcAddress, static_cast<void*>(nullptr), module, name);
}

} // namespace

const BaseLibrary& BaseLibraryOf(BaseKind kind) {
    return Mutable(kind);
}

void ResetBaseLibraries() {
    gScript = {};
    gWin32 = {};
}

std::int32_t LoadBaseLibrary(BaseKind kind, std::span<const std::uint8_t> image) {
    BaseLibrary& base = Mutable(kind);
    base = {};
    base.module = CallOutside(Services().DynamicLoadLibrary, static_cast<void*>(nullptr),
                              image.data(), static_cast<std::uint32_t>(image.size()), 1u);
    if (base.module == nullptr) return 0;
    const bool script = kind == BaseKind::Script;
    base.scan = Lookup(base.module, script ? "AVE_BASEScript" : "AVE_BASEWin");
    base.initBase = reinterpret_cast<TAVEInitBase>(
        Lookup(base.module, script ? "AVE_InitScript" : "AVE_InitWin"));
    base.virusList = reinterpret_cast<TAVEVirusList>(Lookup(base.module, "AVE_VirusList"));
    CallOutsideVoid(reinterpret_cast<TSaveFunctions>(Lookup(base.module, "SaveFunctions")),
                    &Services());
    return CallOutside(base.initBase, std::int32_t{0});
}

} // namespace oxa::engine
