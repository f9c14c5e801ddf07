// AVEInit, AVEUnLoad and AVEBreak.
#include "engine_limits.h"
#include "engine_state.h"
#include "handle_table.h"
#include "library_loading.h"
#include "requests.h"

#include <cstring>

namespace oxa::engine {

std::int32_t InitHandle(const char* enginePath, const char* basesPath, TItemCallback itemCallback,
                        TRegistryCallback registryCallback, TEngineInfo* info) {
    EngineState& state = State();
    platform::Lock lock(state.engineLock);
    const std::int32_t handle = LowestFreeHandle();
    if (handle == 0) return 0;
    if (!state.librariesLoaded) {
        const std::string_view engineFolder = enginePath ? enginePath : "";
        if (!LoadOutsideLibraries(engineFolder)) return 0;
        if (handle == 1) LoadFirstHandleData(engineFolder, basesPath ? basesPath : "");
        state.librariesLoaded = true;
    }
    if (info != nullptr) {
        const TEngineInfo filled{kEngineVersion, state.recordTotal};
        std::memcpy(info, &filled, sizeof filled);
    }
    return AcquireHandleMemory(handle, itemCallback, registryCallback) ? handle : 0;
}

std::int32_t UnloadHandle(std::int32_t handle) {
    platform::Lock lock(State().engineLock);
    if (SlotOf(handle) == nullptr) return OXA_UNLOAD_BAD_HANDLE;
    if (SlotInUse(handle) == nullptr) return OXA_UNLOAD_NOT_IN_USE;
    ReleaseHandleMemory(handle);
    return OXA_UNLOAD_DONE;
}

void BreakHandle(std::int32_t handle) {
    if (HandleSlot* slot = SlotInUse(handle)) SetBreak(*slot, true);
}

} // namespace oxa::engine
