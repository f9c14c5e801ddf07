// What the core hands to every scan method: the request the object belongs to and the table
// of methods the dispatcher runs. A method reaches the engine only through this record.
#pragma once

#include "oxa/engine.h"
#include "oxa/scan_records.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace oxa::engine {

struct ScanContext;

// One scan method: its name (for the reader and the error dumps), when it runs on an object,
// and its entry. The dispatcher runs the table in order (scanners.def gives the order and its
// reasons).
struct ScanMethod {
    std::string_view name;
    bool (*runs)(const ScanContext& context, const TScanObject& object, const TScanWork& work);
    void (*scan)(const ScanContext& context, TScanObject& object, TScanWork& work);
};

// The context of one dispatch. Copied for a child object with its own depth: unpacked layers
// one level deeper, container items at depth 1 again.
struct ScanContext {
    std::int32_t handle = 0;
    const TScanOptions* options = nullptr; // the caller's options; may be null
    std::int32_t depth = 1;                // 1 for the object of a request or of a container item
    std::span<const ScanMethod> methods;
};

} // namespace oxa::engine
