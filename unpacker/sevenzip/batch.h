// The items of one extraction call. A batch is a run of items in archive order: a whole
// solid block, or several non-solid items up to kBatchBytes. The library writes each
// item into its entry's sink (the kit's ItemSink: an item buffer, or the item's own
// temporary file) and reports its result; the container then hands the entries out one call
// at a time.
#pragma once

#include "core/item_sink.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace oxa::unp::sevenzip {

struct Entry {
    enum class State { Waiting, Running, Done };

    uint32_t index = 0;
    std::u16string name;
    std::optional<uint64_t> declaredSize;
    bool encrypted = false;

    State state = State::Waiting;
    // From the library's request for the item's stream on; it owns delivery and the code.
    std::optional<ItemSink> sink;
    int32_t code = OXA_UNP_ITEM; // the decision for an item that never got a sink

    void Decide(int32_t result) {
        state = State::Done;
        if (sink) {
            sink->Decide(result);
        } else {
            code = result;
        }
    }
    [[nodiscard]] bool decided() const { return sink ? sink->decided() : state == State::Done; }
};

using Batch = std::deque<Entry>;

} // namespace oxa::unp::sevenzip
