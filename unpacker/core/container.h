// What a reader provides to the frame: an open container that hands out items one at a time.
// The frame owns handles, contexts, the current item buffer, names and exception fences;
// a reader only finds, sizes and unpacks items.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/memory_hooks.h"

namespace oxa::unp {

// Where the container comes from and how items are to be delivered.
struct OpenRequest {
    int32_t ctx = 0;
    std::optional<std::span<const std::byte>> memory; // the whole image; none: a file
    std::string path;                                 // the file name as bytes
    std::optional<std::string> password;
    uint32_t startOffset = 0;
    uint32_t maxItemSize = 0;
    // The temporary-file name of the item with this index.
    std::function<std::string(int32_t index)> tempName;
};

struct ItemResult {
    int32_t code = OXA_UNP_END;
    std::u16string name;
    ItemBuffer buffer;    // memory delivery when set
    std::string filePath; // file delivery otherwise (code 0)

    static ItemResult Code(int32_t code, std::u16string name = {}) {
        ItemResult r;
        r.code = code;
        r.name = std::move(name);
        return r;
    }
};

class Container {
  public:
    virtual ~Container() = default;
    // The item with this index: 0 for the first call, one more per call, skipped items
    // included. A call with index 0 starts the walk again.
    virtual ItemResult Item(int32_t index) = 0;
};

using OpenFunction = std::unique_ptr<Container> (*)(const OpenRequest& request);

// The open function of a family whose reader does not exist yet: it opens nothing.
std::unique_ptr<Container> NoReader(const OpenRequest& request);

} // namespace oxa::unp
