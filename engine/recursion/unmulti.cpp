// FUnMULTI: executables embedded in an executable, through the object services' walk.
#include "display_name.h"
#include "engine_state.h"
#include "item_step.h"
#include "outside_call.h"
#include "scanners.h"
#include "service_table.h"

#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

enum : std::int32_t { kItemReady = 0 };

// Ends the services' walk on every way out. The services own the items they hand out.
class MultiExeWalk {
  public:
    MultiExeWalk(std::int32_t handle, TScanObject& object, TScanWork& work)
        : handle_(handle), walk_(CallOutside(Services().OPEN_MultiEXE, static_cast<void*>(nullptr),
                                             handle, &object, &work)) {}
    MultiExeWalk(const MultiExeWalk&) = delete;
    MultiExeWalk& operator=(const MultiExeWalk&) = delete;
    ~MultiExeWalk() {
        if (walk_ != nullptr) CallOutsideVoid(Services().CLOSE_MultiEXE, handle_, walk_);
    }
    [[nodiscard]] void* get() const { return walk_; }

  private:
    std::int32_t handle_;
    void* walk_;
};

std::u16string_view WideName(const void* at) {
    if (at == nullptr) return {};
    const auto* text = static_cast<const char16_t*>(at);
    std::size_t length = 0;
    while (length < OXA_NAME_CHARS - 1 && text[length] != u'\0')
        ++length;
    return {text, length};
}

void WalkEmbedded(const ScanContext& context, HandleSlot& slot, TScanObject& object,
                  TScanWork& work) {
    const std::int32_t handle = context.handle;
    const TScanOptions* options = context.options;
    WalkScope scope(handle, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(handle, slot, object);
        return;
    }
    MultiExeWalk services(handle, object, work);
    if (services.get() == nullptr) return;
    ItemRecords records(handle);
    if (!records.ok()) return;
    Walk walk{context, slot, object, records, scope.budget(), std::u16string(ParentName(object)),
              nullptr};
    const bool decorated = DecorationsWanted(options);
    const std::u16string& folder = State().tempFolderWide;
    for (std::int32_t n = 1; !BreakRequested(slot); ++n) {
        std::int64_t size = 0;
        void* at = nullptr;
        const std::int32_t answer =
            CallOutside(Services().GET_MultiEXE, std::int32_t{-1}, handle, &object, services.get(),
                        folder.c_str(), n, &size, &at);
        if (answer != kItemReady) return;
        const std::u16string decoration = decorated ? EmbeddedDecoration(n) : u"";
        DeliveredItem item;
        item.decoration = decoration;
        item.buffer = size > 0 ? at : nullptr;
        item.size = size > 0 ? size : 0;
        if (size <= 0) item.fileName = WideName(at);
        if (CountItem(walk, item) == Next::Stop || TakeItem(walk, item) == Next::Stop) {
            ReportRestNotScanned(walk);
            return;
        }
    }
}

} // namespace

void FUnMULTI(const ScanContext& context, TScanObject& object, TScanWork& work) {
    try {
        if (HandleSlot* slot = SlotInUse(context.handle))
            WalkEmbedded(context, *slot, object, work);
    } catch (...) {
        // The executable keeps its own result.
    }
}

} // namespace oxa::engine
