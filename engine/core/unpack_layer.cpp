#include "unpack_layer.h"

#include "dispatch_limits.h"
#include "dispatcher.h"
#include "engine_state.h"
#include "handle_table.h"
#include "outside_call.h"
#include "oxa/platform/file.h"
#include "service_table.h"
#include "text_helpers.h"

#include <cstring>

namespace oxa::engine {
namespace {

namespace rec = oxa::records;

// A block obtained from OxaMM under the handle, given back when the layer ends.
class LayerBlock {
  public:
    LayerBlock(std::int32_t handle, std::uint32_t size) : handle_(handle) {
        void* block = nullptr;
        if (CallOutside(Services().AllocateMemory, std::int32_t{-1}, handle, &block, size) == 0)
            block_ = block;
    }
    LayerBlock(const LayerBlock&) = delete;
    LayerBlock& operator=(const LayerBlock&) = delete;
    ~LayerBlock() {
        if (block_ != nullptr) CallOutsideVoid(Services().FreeMemory, handle_, block_);
    }
    [[nodiscard]] void* get() const { return block_; }

  private:
    std::int32_t handle_;
    void* block_ = nullptr;
};

// Releases what the unpacker left in the new object, whatever it answered: a memory block
// goes back to OxaMM, a file is closed; the temporary file is deleted whenever it exists
// (an unpacker may fail after creating it).
class LayerResult {
  public:
    LayerResult(std::int32_t handle, const TScanObject& parent, TScanObject& layer,
                std::u16string tempName)
        : handle_(handle), parentHandle_(rec::GetFileHandle(parent)), layer_(layer),
          tempName_(std::move(tempName)) {}
    LayerResult(const LayerResult&) = delete;
    LayerResult& operator=(const LayerResult&) = delete;
    ~LayerResult() {
        void* result = rec::GetFileHandle(layer_);
        if (result != parentHandle_ && result != nullptr) {
            if (layer_.InMemory != 0) {
                CallOutsideVoid(Services().FreeMemory, handle_, result);
            } else {
                const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(result));
                platform::CloseDescriptor(fd);
            }
            rec::SetFileHandle(layer_, nullptr);
        }
        if (!tempName_.empty()) (void)platform::DeleteFile(PathBytes(tempName_));
    }

  private:
    std::int32_t handle_;
    void* parentHandle_;
    TScanObject& layer_;
    std::u16string tempName_;
};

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

void CopyRecord(const void* source, void* destination, std::size_t size) {
    if (!CallOutsideVoid(Services().MoveNew, source, destination, static_cast<std::int32_t>(size)))
        std::memcpy(destination, source, size);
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
    const std::int32_t handle = context.handle;
    const std::int32_t depth = context.depth;
    LayerBlock objectBlock(handle, sizeof(TScanObject));
    LayerBlock workBlock(handle, sizeof(TScanWork));
    if (objectBlock.get() == nullptr || workBlock.get() == nullptr) return;
    auto& layer = *static_cast<TScanObject*>(objectBlock.get());
    auto& layerWork = *static_cast<TScanWork*>(workBlock.get());

    std::u16string tempName = LayerTempName(handle, depth);
    CopyRecord(&object, &layer, sizeof layer);
    CopyRecord(&work, &layerWork, sizeof layerWork);
    LayerResult result(handle, object, layer, tempName);

    const TUnpack unpack = UnpackerFor(rec::GetPackerCode(work));
    if (unpack == nullptr || !unpack(handle, &layer, &layerWork, tempName.c_str())) return;
    bool failed = false;
    if (HandleSlot* slot = SlotInUse(handle); slot != nullptr && !BreakRequested(*slot)) {
        ScanContext layerContext = context;
        layerContext.depth = depth + 1;
        failed = DispatchObject(layerContext, layer, layerWork) == DispatchOutcome::Failed;
    }
    if (failed) throw LayerScanFailed{};
    if (layer.Detection != 0) {
        object.Detection = layer.Detection;
        object.Curable = layer.Curable;
        std::memcpy(object.VirusName, layer.VirusName, sizeof object.VirusName);
    }
}

} // namespace oxa::engine
