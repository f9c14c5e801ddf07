// Text normalisation (FilterText): script and macro text turned into one flat run of
// upper-case printable characters and up to 499 lines of at most 255 characters, the form
// the script and macro signatures are matched on. Three forms give identical results and
// differ only in how they clear the flat buffer (4, 8 or 16 bytes per store).
#pragma once

#include <cstdint>

namespace oxa::hal {

inline constexpr int32_t kFilterLineSlots = 500;     // entries of the line arrays
inline constexpr int32_t kFilterMaxLines = 499;      // lines filled (the 500th only ends)
inline constexpr int32_t kFilterMaxLineLength = 255; // characters per line

// flatText: flatCapacity bytes. lines: 500 addresses of length-prefixed 8-bit strings (the
// signed 32-bit length in the four bytes before each address, room for 255 characters).
// lineStart: 500 entries, 1-based flat positions of each line's first character; entry
// `lineCount` receives the flat length. A capacity of 0 or below, or a missing output
// array, writes nothing. When the scratch block cannot be had the result is empty (no
// lines, flat length 0, every line start 0), never the previous call's text.
using FilterTextFn = void (*)(uint8_t* flatText, const uint8_t* source, int32_t* lineStart,
                              uint8_t** lines, int32_t* lineCount, int32_t* flatLength,
                              uint32_t sourceLength, int32_t flatCapacity);

void FilterTextGeneric(uint8_t* flatText, const uint8_t* source, int32_t* lineStart,
                       uint8_t** lines, int32_t* lineCount, int32_t* flatLength,
                       uint32_t sourceLength, int32_t flatCapacity);
void FilterTextMmx(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                   int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                   int32_t flatCapacity);
void FilterTextSse2(uint8_t* flatText, const uint8_t* source, int32_t* lineStart, uint8_t** lines,
                    int32_t* lineCount, int32_t* flatLength, uint32_t sourceLength,
                    int32_t flatCapacity);

} // namespace oxa::hal
