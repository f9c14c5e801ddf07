// The items of one extraction call. A batch is a run of items in archive order: a whole
// solid block, or several non-solid items up to kBatchBytes. The library writes each
// item into its entry's sink (an item buffer, or the item's own temporary file) and
// reports its result; the container then hands the entries out one call at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/memory_hooks.h"
#include "oxa/platform/tempdir.h"

namespace oxa::unp::sevenzip {

struct Entry {
    enum class State { Waiting, Running, Done };

    uint32_t index = 0;
    std::u16string name;
    std::optional<uint64_t> declaredSize;
    bool encrypted = false;

    State state = State::Waiting;
    int32_t code = 0;
    bool decided = false; // the code no longer follows the library's operation result
    ItemBuffer buffer;
    std::optional<platform::TempFile> file;
    uint64_t written = 0;

    // Drops whatever was written (the temporary file is removed).
    void Discard() {
        buffer.reset();
        file.reset();
    }
    void Decide(int32_t result) {
        code = result;
        decided = true;
        state = State::Done;
        if (result != 0) Discard();
    }
};

using Batch = std::deque<Entry>;

} // namespace oxa::unp::sevenzip
