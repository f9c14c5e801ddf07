// crc FILE: the two-lane check value of the whole file from state 0.
#include "commands.h"
#include "crc32_two_lane.h"
#include "read_file.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace oxa::hal::tool {

int RunCrc(std::span<const std::string_view> args) {
    if (args.size() != 1) return 2;
    // One call over the whole file: chained calls give another value, and the length
    // argument is 32 bits wide.
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    const auto data = ReadWholeFile(std::string(args[0]), kMaxBytes);
    if (!data) {
        std::fprintf(stderr, "oxahal-tool crc: %s\n", data.error().c_str());
        return 1;
    }
    std::uint32_t state = 0;
    CRC32UpdateSliced(&state, data->data(), static_cast<std::uint32_t>(data->size()));
    std::printf("%08X\n", state);
    return 0;
}

} // namespace oxa::hal::tool
