// One item of an extraction: the library writes it into its entry's sink (the kit's ItemSink:
// an item buffer, or the item's own temporary file) and reports its result; the container
// then hands the entry out.
#pragma once

#include "core/item_sink.h"

#include <cstdint>
#include <optional>
#include <string>

namespace oxa::unp::sevenzip {

struct Entry {
    enum class State { Waiting, Running, Done };

    uint32_t index = 0;
    std::u16string name;
    std::optional<uint64_t> declaredSize;
    // Unsized: the length the stream states for itself, unchecked (a gzip trailer).
    std::optional<uint64_t> expectedSize;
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

// Where the extraction callback finds the entry of an item and hands it back finished. The
// callback runs on the decoding thread; the feed decides how far decoding may run ahead.
class ItemFeed {
  public:
    // The library is about to decode item `index`: the entry to write it into once there is
    // room for it, or null when the item is not wanted or decoding is to stop.
    virtual Entry* Begin(uint32_t index) = 0;
    // The library reported the entry's result; it is no longer written.
    virtual void Finish(Entry& entry) = 0;
    // True once the consumer no longer wants anything decoded.
    [[nodiscard]] virtual bool Stopping() const = 0;

  protected:
    ~ItemFeed() = default;
};

} // namespace oxa::unp::sevenzip
