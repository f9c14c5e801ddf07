// What a reader provides to the frame: an open container that hands out items one at a time.
// The frame owns handles, contexts, the current item buffer, names and exception fences, and
// builds the request: the input (start offset applied), the sink settings and the budget's
// limits. A reader only finds, sizes and unpacks items, through the kit in core/ (input.h,
// item_sink.h, budget.h) and the byte cursor (oxa/bytes/cursor.h).
#pragma once

#include "core/budget.h"
#include "core/input.h"
#include "core/item_sink.h"
#include "core/memory_hooks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace oxa::unp {

// Where the container comes from and how items are to be delivered.
struct OpenRequest {
    int32_t ctx = 0;
    Input input;      // from the caller's start offset on; never empty
    std::string path; // the file name as bytes ("" for a memory image)
    std::optional<std::string> password;
    SinkSettings sink; // engine handle, item-size cap, temporary names
    BudgetLimits limits;
    // The request in its first form, kept for readers written before the kit; new readers
    // use `input` and `sink`, which carry the same values.
    std::optional<std::span<const std::byte>> memory; // the whole image; none: a file
    uint32_t startOffset = 0;
    uint32_t maxItemSize = 0;
    std::function<std::string(int32_t index)> tempName;
};

struct ItemResult {
    int32_t code = OXA_UNP_END;
    // Why an item or the container failed, one line naming field, offset and value (for
    // unpwalk, tests and fuzzers; the C interface carries only the code).
    std::string diagnostic;
    std::u16string name;
    ItemBuffer buffer;    // memory delivery when set
    std::string filePath; // file delivery otherwise (code 0)
    // Memory delivery: when set, the caller's temporary-path buffer gets this character alone
    // (the OLE family marks its macro text so, and the engine looks for no file).
    char16_t pathMark = 0;

    static ItemResult Code(int32_t code, std::u16string name = {}) {
        ItemResult r;
        r.code = code;
        r.name = std::move(name);
        return r;
    }
};

// `result` with `why` as its one-line diagnostic, unless it is a delivered item.
inline ItemResult Diagnosed(ItemResult result, std::string why) {
    if (result.code != OXA_UNP_ITEM) result.diagnostic = std::move(why);
    return result;
}
inline ItemResult Diagnosed(int32_t code, std::u16string name, std::string why) {
    return Diagnosed(ItemResult::Code(code, std::move(name)), std::move(why));
}
// The end of the walk: `why` says what could not be read, empty at the archive's own end.
inline ItemResult EndOfItems(std::string why) {
    return Diagnosed(ItemResult::Code(OXA_UNP_END), std::move(why));
}

class Container {
  public:
    virtual ~Container() = default;
    // The item with this index: 0 for the first call, one more per call, skipped items
    // included. A call with index 0 starts the walk again.
    virtual ItemResult Item(int32_t index) = 0;
};

using OpenFunction = std::unique_ptr<Container> (*)(const OpenRequest& request);

// A family's recogniser: true when the leading bytes of an object are the start of a container
// this family opens. It reads only `head` (which may be shorter than any header) and is the same
// check the family's open applies.
using SniffFunction = bool (*)(std::span<const std::byte> head);

// The open function of a family whose reader does not exist yet: it opens nothing.
std::unique_ptr<Container> NoReader(const OpenRequest& request);

// The recogniser of a family that no leading bytes identify (yet): it claims nothing.
bool NoSniffer(std::span<const std::byte> head);

} // namespace oxa::unp
