// FilterText's single pass. The source is first copied into a scratch block from the
// memory library, so that outputs overlapping the source cannot feed back into the pass.
// State while walking the copy: j is the current line, n its length, f the flat length.
// A line feed ends a non-empty line; a character arriving at a full line (255) starts the
// next one. Line 498 is the last: what would begin line 499 stops the pass.
#include "filter_text.h"

#include "filter_text_core.h"
#include "oxa/oxamm.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace oxa::hal::filter {
namespace {

constexpr int32_t kScratchOwner = 0; // engine-wide: the call holds the block only briefly

class ScratchBlock {
  public:
    explicit ScratchBlock(uint32_t size) {
        if (AllocateMemory(kScratchOwner, &block_, size) != OXAMM_OK) block_ = nullptr;
    }
    ~ScratchBlock() {
        if (block_ != nullptr) FreeMemory(kScratchOwner, block_);
    }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    uint8_t* data() const { return static_cast<uint8_t*>(block_); }

  private:
    void* block_ = nullptr;
};

void SetLineLength(uint8_t* line, int32_t length) {
    std::memcpy(line - 4, &length, 4);
}

bool Dropped(uint8_t b) {
    return b <= 0x20 || b > 0x7E || b == 0x27;
}

uint8_t Upper(uint8_t b) {
    return (b >= 0x61 && b <= 0x7A) ? static_cast<uint8_t>(b - 0x20) : b;
}

// Steps 12 and 13: the count, the flat length, and every line from the count on emptied.
void Finish(const Outputs& out, int32_t count, int32_t flat) {
    *out.lineCount = count;
    *out.flatLength = flat;
    for (int32_t k = count; k < kFilterLineSlots; ++k) {
        SetLineLength(out.lines[k], 0);
        out.lineStart[k] = 0;
    }
    out.lineStart[count] = flat;
}

void Normalise(const Outputs& out, std::span<const uint8_t> text, int32_t capacity) {
    int32_t j = 0;
    int32_t n = 0;
    int32_t f = 0;
    uint8_t* line = out.lines[0];
    uint8_t* const flat = out.flatText;
    out.lineStart[0] = 1;

    auto nextLine = [&]() -> bool {
        if (j == kFilterMaxLines - 1) return false;
        SetLineLength(line, n);
        ++j;
        n = 0;
        line = out.lines[j];
        out.lineStart[j] = f + 1;
        return true;
    };

    for (uint8_t b : text) {
        if (b == 0x0A) {
            if (n == 0) continue;
            if (!nextLine()) break;
            continue;
        }
        if (Dropped(b)) continue;
        b = Upper(b);
        if (n == kFilterMaxLineLength && !nextLine()) break;
        if (f == capacity) break;
        line[n++] = b;
        flat[f++] = b;
    }
    SetLineLength(line, n);
    Finish(out, n > 0 ? j + 1 : j, f);
}

bool Complete(const Outputs& out) {
    if (!out.flatText || !out.lineStart || !out.lines || !out.lineCount || !out.flatLength)
        return false;
    return std::none_of(out.lines, out.lines + kFilterLineSlots,
                        [](const uint8_t* line) { return line == nullptr; });
}

} // namespace

void FilterTextWith(ClearFn clear, const Outputs& out, const uint8_t* source, uint32_t sourceLength,
                    int32_t flatCapacity) {
    if (flatCapacity <= 0 || !Complete(out)) return;
    const auto capacity = static_cast<uint32_t>(flatCapacity);
    clear(out.flatText, capacity);

    ScratchBlock scratch(capacity);
    for (int32_t k = 0; k < kFilterLineSlots; ++k)
        SetLineLength(out.lines[k], 0);
    if (scratch.data() == nullptr) {
        // Without text the caller must match nothing, not the previous object's lines.
        Finish(out, 0, 0);
        return;
    }
    const uint32_t length = source == nullptr ? 0 : std::min(sourceLength, capacity);
    if (length > 0) std::memcpy(scratch.data(), source, length);
    Normalise(out, {scratch.data(), length}, flatCapacity);
}

} // namespace oxa::hal::filter
