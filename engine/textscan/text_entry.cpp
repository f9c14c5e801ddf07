// The engine's entry points of script and macro scanning: the handle's text block, the
// engine's tables and the script base library, and the error dump of a failed script scan.
#include "scanners.h"
#include "script_scan.h"
#include "text_match.h"
#include "textscan.h"

namespace oxa::engine {

void FScanScript(const ScanContext& context, TScanObject& object, TScanWork&) {
    TTextWork* text = context.TextBlock();
    if (text == nullptr) return;
    try {
        const auto data = textscan::EngineTextMatchData();
        const textscan::ScriptScanContext scriptContext{context.Services(), *data,
                                                        context.BaseScript()};
        textscan::ScanScriptObject(context.handle, object, *text, scriptContext);
    } catch (...) {
        context.WriteDump("ScanScript:FScanScript", "Global Unknown error of scanning script-file");
    }
}

void FScanMacro(const ScanContext& context, TScanObject& object) {
    TTextWork* text = context.TextBlock();
    if (text == nullptr) return;
    const auto data = textscan::EngineTextMatchData();
    textscan::MatchMacroRecords(*data, *text, context.Services().AVEPos, object);
}

} // namespace oxa::engine
