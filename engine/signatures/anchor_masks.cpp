#include "anchor_masks.h"

#include <cstring>

namespace oxa::engine::signatures {

std::uint64_t PassMaskGeneric(const std::uint8_t* at, const std::uint32_t* blocks,
                              unsigned blockShift) {
    std::uint64_t mask = 0;
    for (std::size_t p = 0; p < kMaskPositions; ++p) {
        std::uint32_t word;
        std::memcpy(&word, at + p, sizeof word);
        mask |= std::uint64_t{PassesBitmap(blocks, word, blockShift)} << p;
    }
    return mask;
}

PassMaskFn ChosenPassMask() {
    static const PassMaskFn chosen = [] {
        if (const PassMaskFn wide = PassMaskAvx512Form()) return wide;
        const PassMaskFn avx2 = PassMaskAvx2Form();
        return avx2 != nullptr ? avx2 : &PassMaskGeneric;
    }();
    return chosen;
}

} // namespace oxa::engine::signatures
