// The engine's entry points of script and macro scanning: the handle's text block, the
// engine's tables and the script base library, and the error dump of a failed script scan.
#include "base_libraries.h"
#include "dump/error_dump.h"
#include "engine_state.h"
#include "handle_table.h"
#include "scanners.h"
#include "script_scan.h"
#include "service_table.h"
#include "text_match.h"
#include "textscan.h"

#include <string>

namespace oxa::engine {
namespace {

namespace rec = oxa::records;

TAVEBaseScript ScriptBaseLibrary() {
    const BaseLibrary& library = BaseLibraryOf(BaseKind::Script);
    if (library.module == nullptr) return nullptr;
    return reinterpret_cast<TAVEBaseScript>(library.scan);
}

// The dump names the handle's top object, not the container item being scanned.
void DumpScriptFailure(std::int32_t handle, const HandleSlot& slot) noexcept {
    try {
        const TScanObject* top = slot.object.load(std::memory_order_acquire);
        dump::DumpRequest request;
        request.handle = handle;
        request.source = "ScanScript:FScanScript";
        request.message = "Global Unknown error of scanning script-file";
        if (top != nullptr) {
            std::u16string_view name(top->FileName, OXA_NAME_CHARS);
            request.object.fileName = std::u16string(name.substr(0, name.find(u'\0')));
            request.object.vMode = top->VMode;
            request.object.fileHandle = static_cast<std::int64_t>(
                reinterpret_cast<std::intptr_t>(rec::GetFileHandle(*top)));
            request.object.fileSize = static_cast<std::uint64_t>(rec::GetFileSize(*top));
            request.object.archType = rec::GetArchType(*top);
            request.object.inMemory = top->InMemory != 0;
            if (top->InMemory != 0 && rec::GetFileHandle(*top) != nullptr)
                request.object.memory = {static_cast<const std::byte*>(rec::GetFileHandle(*top)),
                                         static_cast<std::size_t>(rec::GetFileSize(*top))};
        }
        const EngineState& state = State();
        request.engineFolder = state.engineFolder;
        request.tempFolder = state.tempFolder;
        dump::WriteErrorDump(request);
    } catch (...) {
        // A dump that cannot be prepared is skipped; the scan goes on.
    }
}

} // namespace

void FScanScript(std::int32_t handle, TScanObject& object) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr || slot->text == nullptr) return;
    try {
        const auto data = textscan::EngineTextMatchData();
        const textscan::ScriptScanContext context{Services(), *data, ScriptBaseLibrary()};
        textscan::ScanScriptObject(handle, object, *slot->text, context);
    } catch (...) {
        DumpScriptFailure(handle, *slot);
    }
}

void FScanMacro(std::int32_t handle, TScanObject& object) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr || slot->text == nullptr) return;
    const auto data = textscan::EngineTextMatchData();
    textscan::MatchMacroRecords(*data, *slot->text, Services().AVEPos, object);
}

} // namespace oxa::engine
