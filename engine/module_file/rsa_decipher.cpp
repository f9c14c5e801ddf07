#include "module_file/module_file_format.h"
#include "module_file/module_file_loader.h"
#include "oxa/bytes/endian.h"

#include <algorithm>
#include <array>
#include <bit>

namespace oxa::engine::module_file {

bool RSADecipher(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                 std::uint32_t length, std::span<const std::uint8_t, 1024> modulus,
                 std::span<const std::uint8_t, 1024> exponent, TModExp modExp) {
    const std::size_t blocks = (std::size_t{length} + kRsaOutputBytes - 1) / kRsaOutputBytes;
    if (blocks > source.size() / kRsaBlockBytes || destination.size() < length || !modExp)
        return false;
    const std::uint32_t low = bytes::Le32(std::as_bytes(exponent).data());
    const auto bits = static_cast<std::uint32_t>(std::bit_width(low));

    std::array<std::uint8_t, kRsaBlockBytes> block{};
    // ModExp writes a whole number while a block yields only 1,023 bytes: the result goes
    // into its own block so that nothing past `length` is written.
    std::array<std::uint8_t, kRsaBlockBytes> result{};
    std::size_t done = 0;
    for (std::size_t remaining = length; remaining > 0;) {
        const std::size_t chunk = std::min(remaining, kRsaOutputBytes);
        const std::size_t index = done / kRsaOutputBytes;
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(index * kRsaBlockBytes),
                    kRsaBlockBytes, block.begin());
        result.fill(0);
        modExp(bits, modulus.data(), exponent.data(), block.data(), result.data());
        std::copy_n(result.begin(), chunk, destination.begin() + static_cast<std::ptrdiff_t>(done));
        done += chunk;
        remaining -= chunk;
    }
    return true;
}

} // namespace oxa::engine::module_file
