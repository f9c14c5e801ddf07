// The scan context's view of the handle slot and of the engine's state.
#include "scan_context.h"

#include "base_libraries.h"
#include "dispatcher.h"
#include "engine_state.h"
#include "handle_dump.h"
#include "handle_table.h"
#include "outside_call.h"
#include "request_budget.h"
#include "service_table.h"
#include "unpacker_binding.h"

namespace oxa::engine {

ScanContext ScanContext::AtDepth(std::int32_t childDepth) const {
    ScanContext child = *this;
    child.depth = childDepth;
    return child;
}

DispatchOutcome ScanContext::DispatchChild(TScanObject& object, TScanWork& work,
                                           std::int32_t childDepth) const {
    return DispatchObject(AtDepth(childDepth), object, work);
}

bool ScanContext::BreakRequested() const {
    return slot != nullptr && engine::BreakRequested(*slot);
}

void ScanContext::RequestBreak() const {
    if (slot != nullptr) SetBreak(*slot, true);
}

bool ScanContext::HasItemCallback() const {
    return slot != nullptr && slot->itemCallback != nullptr;
}

void ScanContext::ReportItem(const char16_t* displayName, std::int32_t result,
                             const char* virusName) const {
    if (!HasItemCallback()) return;
    if (slot->itemCallback(handle, displayName, result, virusName) == OXA_ITEM_CALLBACK_BREAK)
        RequestBreak();
}

TTextWork* ScanContext::TextBlock() const {
    return slot != nullptr ? slot->text : nullptr;
}

void ScanContext::MarkContainerScanned() const {
    if (slot == nullptr) return;
    if (TScanObject* top = slot->object.load(std::memory_order_acquire)) top->ContainerScanned = 1;
}

recursion::RequestBudget& ScanContext::Budget() const {
    return recursion::BudgetOf(handle);
}

void ScanContext::ShareDecodingBudget(OxaUnpRequestBudget* decoding) const {
    if (const auto share = Unpacker().setRequestBudget)
        CallOutside(share, std::int32_t{0}, handle, decoding);
}

void ScanContext::WriteDump(const TScanObject& object, std::string_view source,
                            std::string_view message) const {
    engine::WriteDump(handle, object, source, message);
}

void ScanContext::WriteDump(std::string_view source, std::string_view message) const {
    engine::WriteDump(handle, source, message);
}

const TEngineFunctions& ScanContext::Services() const {
    return engine::Services();
}

EngineFolders ScanContext::Folders() const {
    const EngineState& state = State();
    return {state.tempFolder, state.tempFolderWide, state.journalFolder, state.engineFolder};
}

void* ScanContext::UnpackerSymbol(const char* name) const {
    return Unpacker().Symbol(name);
}

OleCalls ScanContext::Ole() const {
    const UnpackerLibrary& unpacker = Unpacker();
    return {reinterpret_cast<OxaUnpOpen>(unpacker.oleOpen),
            reinterpret_cast<OxaUnpGetItem>(unpacker.oleGetFirst),
            reinterpret_cast<OxaUnpGetItem>(unpacker.oleGetNext),
            reinterpret_cast<OxaUnpClose>(unpacker.oleClose),
            reinterpret_cast<decltype(&::OLE_Clear)>(unpacker.oleClear)};
}

TAVEBaseScript ScanContext::BaseScript() const {
    const BaseLibrary& library = BaseLibraryOf(BaseKind::Script);
    if (library.module == nullptr) return nullptr;
    return reinterpret_cast<TAVEBaseScript>(library.scan);
}

TAVEBaseWin ScanContext::BaseWin() const {
    return reinterpret_cast<TAVEBaseWin>(BaseLibraryOf(BaseKind::Win32).scan);
}

} // namespace oxa::engine
