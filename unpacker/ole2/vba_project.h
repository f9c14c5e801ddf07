// The VBA project's own stream (its first bytes CC 61) as far as macro extraction needs it:
// the names of the modules and where each module stream's compressed source begins.
//
//   0x00  CC 61
//   0x02  4 bytes version; the fourth byte gives the byte order of what follows: 0x01
//         little-endian, 0x0E big-endian
//   0x06  28 bytes of fixed fields
//   then  u16 values up to one equal to 0xFFFF; a stray byte may precede the next field (it
//         is there when the u16 that starts 3 bytes back is not 0xFFFF)
//   then  twice: u16 w, and w bytes unless w is 0xFFFF; then 100 bytes
//   then  u16 module count (1..1000), and per module: u16 name length in bytes, the name
//         (UTF-16LE whatever the byte order), u16 w and w bytes, u16 w (0xFFFF: 2 bytes, u16 w2
//         and w2 bytes; else w + 2 bytes), 8 bytes, u16 n and n × 8 bytes, 5 bytes, u32 the
//         source offset in the module stream, 2 bytes
// A module stream begins with 01 16 01 00 or 01 08 01 00 (compiled code) and holds its
// compressed source from the source offset to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace oxa::unp::ole2 {

struct VbaModuleOffset {
    std::u16string name; // at most 31 characters
    std::uint32_t sourceOffset = 0;
};

// The modules the project stream lists, in its order; a damaged stream gives those read
// before the damage.
[[nodiscard]] std::vector<VbaModuleOffset> ReadVbaProject(std::span<const std::byte> stream);

[[nodiscard]] bool IsVbaProjectStream(std::span<const std::byte> head);
[[nodiscard]] bool IsVbaModuleStream(std::span<const std::byte> head);

// Where a compressed container seems to begin in a module stream whose source offset is not
// known: the first p > 0 where byte p is 0x01 and a chunk header follows (compressed: the
// high nibble of byte p + 2 is 0xB; stored: bytes p + 1, p + 2 are FF 3F). The second half of
// the stream is searched first, then the whole stream. 0 when there is none.
[[nodiscard]] std::size_t FindSourceContainer(std::span<const std::byte> stream);

} // namespace oxa::unp::ole2
