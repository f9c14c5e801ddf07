// FUnMULTI: executables embedded in an executable, through the object services' walk.
#include "display_name.h"
#include "item_step.h"
#include "outside_call.h"
#include "scanners.h"
#include "walk_scope.h"

#include <string>

namespace oxa::engine {

namespace {

using namespace recursion;

enum : std::int32_t { kItemReady = 0 };

// Ends the services' walk on every way out. The services own the items they hand out.
class MultiExeWalk {
  public:
    MultiExeWalk(const ScanContext& context, TScanObject& object, TScanWork& work)
        : context_(context),
          walk_(CallOutside(context.Services().OPEN_MultiEXE, static_cast<void*>(nullptr),
                            context.handle, &object, &work)) {}
    MultiExeWalk(const MultiExeWalk&) = delete;
    MultiExeWalk& operator=(const MultiExeWalk&) = delete;
    ~MultiExeWalk() {
        if (walk_ != nullptr)
            CallOutsideVoid(context_.Services().CLOSE_MultiEXE, context_.handle, walk_);
    }
    [[nodiscard]] void* get() const { return walk_; }

  private:
    const ScanContext& context_;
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

void WalkEmbedded(const ScanContext& context, TScanObject& object, TScanWork& work) {
    WalkScope scope(context, object);
    if (!scope.entered()) {
        if (scope.nestingRefused()) ReportNestingRefused(context, object);
        return;
    }
    MultiExeWalk services(context, object, work);
    if (services.get() == nullptr) return;
    ChildObject child(context);
    if (!child.ok()) return;
    Walk walk{context, object, child, scope.budget(), std::u16string(ParentName(object)), nullptr};
    const bool decorated = DecorationsWanted(context.options);
    const std::u16string folder(context.Folders().tempWide);
    for (std::int32_t n = 1; !context.BreakRequested(); ++n) {
        std::int64_t size = 0;
        void* at = nullptr;
        const std::int32_t answer =
            CallOutside(context.Services().GET_MultiEXE, std::int32_t{-1}, context.handle, &object,
                        services.get(), folder.c_str(), n, &size, &at);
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
        WalkEmbedded(context, object, work);
    } catch (...) {
        // The executable keeps its own result.
    }
}

} // namespace oxa::engine
