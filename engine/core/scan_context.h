// What the core hands to every scan method: the request the object belongs to (its handle,
// options, depth, the handle's callbacks, break flag, text block and request budget), the
// service table, the unpacker library, the engine's folders and base libraries, and the step
// that scans a child object. A method reaches the engine only through this record and the
// other method-facing headers of core/ (scanners.h, child_object.h, request_budget.h,
// recursion_limits.h, outside_call.h, text_helpers.h); the rest of core/ is private to it.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"
#include "oxa/services.h"
#include "oxa/unpacker.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oxa::engine {

struct HandleSlot; // private to the core
struct ScanContext;
namespace recursion {
struct RequestBudget;
}

// One scan method: its name (for the reader and the error dumps), when it runs on an object,
// and its entry. The dispatcher runs the table in order (scanners.def gives the order and its
// reasons).
struct ScanMethod {
    std::string_view name;
    bool (*runs)(const ScanContext& context, const TScanObject& object, const TScanWork& work);
    void (*scan)(const ScanContext& context, TScanObject& object, TScanWork& work);
};

// The registry check, which runs outside any scan request.
using RegistryCheck = void (*)(std::int32_t handle, TRegistryCallback callback);

// Everything the engine's requests run: the dispatcher's table and the registry check. The
// core knows them only through this record, handed in by the library's exports.
struct ScanMethods {
    std::span<const ScanMethod> dispatch;
    RegistryCheck registry = nullptr;
};

// The folders of the engine, as the first initialisation made them.
struct EngineFolders {
    std::string_view temp;        // per-process temporary folder, no closing '/'
    std::u16string_view tempWide; // the same as wide text
    std::string_view journal;     // journals of running cures
    std::string_view engine;      // the engine folder (error dumps go here)
};

// The unpacker library's OLE2 family, bound when the library was loaded (null when not).
struct OleCalls {
    OxaUnpOpen open = nullptr;
    OxaUnpGetItem getFirst = nullptr;
    OxaUnpGetItem getNext = nullptr;
    OxaUnpClose close = nullptr;
    decltype(&::OLE_Clear) clear = nullptr;
};

enum class DispatchOutcome {
    Scanned, // every method that was due ran (or a break ended the dispatch)
    Failed,  // a method threw: the object was not scanned in full
};

// The context of one dispatch. Copied for a child object with its own depth (AtDepth):
// unpacked layers one level deeper, container items at depth 1 again.
struct ScanContext {
    std::int32_t handle = 0;
    const TScanOptions* options = nullptr; // the caller's options; may be null
    std::int32_t depth = 1;                // 1 for the object of a request or of a container item
    std::span<const ScanMethod> methods;
    HandleSlot* slot = nullptr; // the handle's slot; only the core looks inside

    [[nodiscard]] ScanContext AtDepth(std::int32_t childDepth) const;

    // Runs the dispatcher on a child object (opened and classified) at `childDepth`; the
    // child step (child_object.h) is the usual way there.
    [[nodiscard]] DispatchOutcome DispatchChild(TScanObject& object, TScanWork& work,
                                                std::int32_t childDepth) const;

    // The handle.
    [[nodiscard]] bool BreakRequested() const;
    void RequestBreak() const;
    [[nodiscard]] bool HasItemCallback() const;
    // The item callback (when the handle has one); an answer of -1 sets the break flag.
    void ReportItem(const char16_t* displayName, std::int32_t result, const char* virusName) const;
    // The handle's text work block; null when it has none.
    [[nodiscard]] TTextWork* TextBlock() const;
    // ContainerScanned of the request's top object.
    void MarkContainerScanned() const;
    // What this request has spent on container recursion.
    [[nodiscard]] recursion::RequestBudget& Budget() const;
    // Shares the request's decoding bound with the unpacker's decoders (null: no longer).
    void ShareDecodingBudget(OxaUnpRequestBudget* decoding) const;
    // An error dump for this handle (module `source`, `message`) with a copy of `object`,
    // or of the request's top object.
    void WriteDump(const TScanObject& object, std::string_view source,
                   std::string_view message) const;
    void WriteDump(std::string_view source, std::string_view message) const;

    // The engine.
    [[nodiscard]] const TEngineFunctions& Services() const;
    [[nodiscard]] EngineFolders Folders() const;
    // Any unpacker export by name; null when the library or the name is missing.
    [[nodiscard]] void* UnpackerSymbol(const char* name) const;
    [[nodiscard]] OleCalls Ole() const;
    // The base libraries' scans; null when not loaded.
    [[nodiscard]] TAVEBaseScript BaseScript() const;
    [[nodiscard]] TAVEBaseWin BaseWin() const;
};

// Closes a file object that the open routine opened; clears FileHandle and Opened. Nothing
// for memory objects. (A cure closes the object before it rewrites the file.)
void CloseScanObject(TScanObject& object);

} // namespace oxa::engine
