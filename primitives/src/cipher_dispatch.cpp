#include "cipher.h"

namespace oxa::hal {

std::optional<std::size_t> CipherWidthIndex(uint32_t width) {
    for (std::size_t i = 0; i < kCipherWidths.size(); ++i)
        if (kCipherWidths[i] == width) return i;
    return std::nullopt;
}

void CryptBufferWith(const CipherTable& table, const void* src, void* dst, uint32_t count,
                     const void* key, uint32_t mode) {
    const uint32_t width = mode & 0xFFFFu;
    const uint32_t operation = mode >> 16;
    const auto row = CipherWidthIndex(width);
    if (!row || operation < 1 || operation > kCipherOperationCount) return;
    const CipherFn form = (*row < table.size()) ? table[*row][operation - 1] : nullptr;
    if (form == nullptr || count < width || src == nullptr || dst == nullptr) return;
    const bool readsKey = operation <= static_cast<uint32_t>(CipherOp::Ror);
    if (readsKey && key == nullptr) return;
    form(src, dst, key, count);
}

} // namespace oxa::hal
