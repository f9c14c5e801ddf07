#include "unpack_layer.h"

#include "child_object.h"
#include "engine_state.h"
#include "service_table.h"
#include "text_helpers.h"

#include <cstring>

namespace oxa::engine {
namespace {

namespace rec = oxa::records;

// The dispatcher's frame catches it once the layer's records are released.
struct LayerScanFailed {};

TUnpack UnpackerFor(std::uint32_t packerCode) {
    const TEngineFunctions& services = Services();
    switch (packerCode) {
    case 1:
        return services.UnpackASPACK;
    case 2:
        return services.UnpackCrypt;
    case 3:
        return services.UnpackFSG;
    case 4:
        return services.UnpackMew;
    case 5:
        return services.UnpackPEDeminisher;
    case 6:
        return services.UnpackUPack;
    case 7:
        return services.UnpackYoda;
    case 8:
        return services.UnpackUPX;
    default:
        return nullptr;
    }
}

} // namespace

std::u16string LayerTempName(std::int32_t handle, std::int32_t depth) {
    const std::u16string& folder = State().tempFolderWide;
    if (folder.empty()) return {};
    std::u16string name = folder;
    name += u'/';
    for (char c : DecimalText(handle) + "UNP" + DecimalText(depth) + ".tmp")
        name += static_cast<char16_t>(c);
    if (name.size() >= OXA_NAME_CHARS) return {};
    return name;
}

void FUnpackLayer(const ScanContext& context, TScanObject& object, TScanWork& work) {
    // Named before the child, which removes the file when it ends.
    const std::u16string tempName = LayerTempName(context.handle, context.depth);
    ChildObject child(context, object, work);
    if (!child.ok()) return;
    TScanObject& layer = child.object();
    // Whatever the unpacker answers: it may leave a result or a temporary file behind.
    child.EndOnExit({.temporaryFile = tempName,
                     .parentHandle = records::GetFileHandle(object),
                     .ownsMemory = true});

    const TUnpack unpack = UnpackerFor(records::GetPackerCode(work));
    if (unpack == nullptr || !unpack(context.handle, &layer, &child.work(), tempName.c_str()))
        return;
    if (!context.BreakRequested() && child.Dispatch(context.depth + 1) == DispatchOutcome::Failed)
        throw LayerScanFailed{};
    if (layer.Detection != 0) {
        object.Detection = layer.Detection;
        object.Curable = layer.Curable;
        std::memcpy(object.VirusName, layer.VirusName, sizeof object.VirusName);
    }
}

} // namespace oxa::engine
