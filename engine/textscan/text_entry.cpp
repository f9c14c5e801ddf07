// The engine's entry points of script and macro scanning: the handle's text block, the
// engine's tables and the script base library, and the error dump of a failed script scan.
#include "base_libraries.h"
#include "handle_dump.h"
#include "handle_table.h"
#include "scanners.h"
#include "script_scan.h"
#include "service_table.h"
#include "text_match.h"
#include "textscan.h"

namespace oxa::engine {
namespace {

TAVEBaseScript ScriptBaseLibrary() {
    const BaseLibrary& library = BaseLibraryOf(BaseKind::Script);
    if (library.module == nullptr) return nullptr;
    return reinterpret_cast<TAVEBaseScript>(library.scan);
}

} // namespace

void FScanScript(const ScanContext& context, TScanObject& object, TScanWork&) {
    const std::int32_t handle = context.handle;
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr || slot->text == nullptr) return;
    try {
        const auto data = textscan::EngineTextMatchData();
        const textscan::ScriptScanContext context{Services(), *data, ScriptBaseLibrary()};
        textscan::ScanScriptObject(handle, object, *slot->text, context);
    } catch (...) {
        WriteDump(handle, "ScanScript:FScanScript", "Global Unknown error of scanning script-file");
    }
}

void FScanMacro(std::int32_t handle, TScanObject& object) {
    HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr || slot->text == nullptr) return;
    const auto data = textscan::EngineTextMatchData();
    textscan::MatchMacroRecords(*data, *slot->text, Services().AVEPos, object);
}

} // namespace oxa::engine
