// Private to the FilterText forms: the normalisation itself, parameterised by the routine
// that clears the flat buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxa::hal::filter {

using ClearFn = void (*)(uint8_t* buffer, std::size_t size);

struct Outputs {
    uint8_t* flatText;
    int32_t* lineStart;
    uint8_t** lines;
    int32_t* lineCount;
    int32_t* flatLength;
};

void FilterTextWith(ClearFn clear, const Outputs& out, const uint8_t* source, uint32_t sourceLength,
                    int32_t flatCapacity);

} // namespace oxa::hal::filter
