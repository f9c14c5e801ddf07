// CRC-32 (polynomial 0xEDB88320) as ZIP, RAR, 7z and ARJ store it.
#pragma once

#include "oxa/classify/byte_view.h"

#include <cstdint>

namespace oxa::classify {

// The stored form: register starts at all ones and is inverted at the end.
[[nodiscard]] std::uint32_t Crc32(ByteView bytes);

} // namespace oxa::classify
