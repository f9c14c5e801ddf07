#include "unpacker_binding.h"

#include "outside_call.h"
#include "oxa/platform/dynlib.h"
#include "oxa/platform/path.h"
#include "service_table.h"

#include <string>

namespace oxa::engine {

namespace {

UnpackerLibrary gUnpacker;

// The unpacker's ownership hook answers a 32-bit value; OxaMM's IsOurHandle a Boolean.
std::int32_t OwnsBlock(std::int32_t ctx, void* block) {
    return CallOutside(Services().IsOurHandle, false, ctx, block) ? 1 : 0;
}

} // namespace

void* UnpackerLibrary::Symbol(const char* name) const {
    return platform::DynamicLibrary::SymbolIn(library, name);
}

const UnpackerLibrary& Unpacker() {
    return gUnpacker;
}

void BindOxaUnp1(std::string_view engineFolder, std::u16string_view tempFolder) {
    gUnpacker = {};
    auto library =
        platform::DynamicLibrary::Load(platform::LibraryPath(engineFolder, "\\oxaunp1.dll"));
    if (!library) return;
    const platform::DynamicLibrary& unp = *library;
    gUnpacker.memInit = unp.Function<TUnpMemInit>("MemInit");
    gUnpacker.init = unp.Function<TUnpInit>("Init");
    gUnpacker.isTar = unp.Function<TUnpIsTar>("isTar");
    gUnpacker.isWise = unp.Function<TUnpIsWise>("isWise");
    gUnpacker.setBreakFlag = unp.Function<TUnpSetBreakFlag>("SetBreakFlag");
    gUnpacker.setRequestBudget = unp.Function<TUnpSetRequestBudget>("SetRequestBudget");
    gUnpacker.oleOpen = unp.Symbol("OLE_Open");
    gUnpacker.oleGetFirst = unp.Symbol("OLE_GetFirst");
    gUnpacker.oleGetNext = unp.Symbol("OLE_GetNext");
    gUnpacker.oleClose = unp.Symbol("OLE_Close");
    gUnpacker.oleClear = unp.Symbol("OLE_Clear");
    // Stays loaded for the rest of the process: its decoder threads may outlive a scan.
    gUnpacker.library = library->release();

    const TEngineFunctions& mm = Services();
    CallOutside(gUnpacker.memInit, std::int32_t{0}, mm.AllocateMemory, mm.ReAllocateMemory,
                mm.FreeMemory, &OwnsBlock, mm.ArcAllocateMemory, mm.ArcReAllocateMemory,
                mm.ArcFreeMemory);
    const std::u16string folder(tempFolder); // zero-terminated for the call
    CallOutside(gUnpacker.init, std::int32_t{0}, folder.c_str());
}

} // namespace oxa::engine
