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
    // A damaged item whose decoder produced bytes: they are handed out (and scanned), and
    // this code is reported for the item right after them.
    int32_t damage = OXA_UNP_ITEM;

    void Decide(int32_t result) {
        state = State::Done;
        if (sink) {
            sink->Decide(result);
        } else {
            code = result;
        }
    }
    // The decoder failed with `result`. What it produced of a plain item is kept and the
    // failure reported after it; an enciphered item (wrong or missing password: its bytes
    // are noise) and an item with nothing written are decided at once.
    void Fail(int32_t result) {
        if (result == OXA_UNP_ITEM) {
            Decide(result);
            return;
        }
        state = State::Done;
        if (!encrypted && sink && !sink->decided() && sink->written() > 0) {
            damage = result;
            return;
        }
        Decide(result);
    }
    [[nodiscard]] bool decided() const { return sink ? sink->decided() : state == State::Done; }
};

using Batch = std::deque<Entry>;

} // namespace oxa::unp::sevenzip
