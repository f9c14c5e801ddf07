#include "oxa/bytes/crc32.h"

#include <isa-l/crc.h>

namespace oxa::bytes {

// ISA-L picks the carry-less multiply folding the CPU offers at run time: a table loop takes
// eight lookups for eight bytes, the folding a few cycles for sixty-four. Its gzip variant keeps
// the stored form (preset and inverted) across calls, as this interface does.
std::uint32_t Crc32Update(std::uint32_t crc, std::span<const std::byte> bytes) {
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

} // namespace oxa::bytes
