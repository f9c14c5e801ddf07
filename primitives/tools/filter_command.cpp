// filter FILE: normalises the file as the script scanner does and prints the result on one
// line: count=C flat=TEXT lines=L0|L1|... starts=S0,...,SC (line starts 0 to C inclusive).
#include "commands.h"
#include "filter_text.h"
#include "read_file.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace oxa::hal::tool {
namespace {

constexpr int32_t kFlatCapacity = 65536; // the engine's flat text buffer
constexpr std::size_t kLineRoom = 4 + 256;

struct TextWork {
    std::vector<uint8_t> flat = std::vector<uint8_t>(kFlatCapacity);
    std::vector<uint8_t> storage = std::vector<uint8_t>(kFilterLineSlots * kLineRoom);
    std::array<uint8_t*, kFilterLineSlots> lines{};
    std::array<int32_t, kFilterLineSlots> starts{};
    int32_t count = 0;
    int32_t flatLength = 0;

    TextWork() {
        for (std::size_t k = 0; k < lines.size(); ++k)
            lines[k] = storage.data() + k * kLineRoom + 4;
    }
    std::string Line(int32_t k) const {
        int32_t n = 0;
        std::memcpy(&n, lines[static_cast<std::size_t>(k)] - 4, 4);
        return {reinterpret_cast<const char*>(lines[static_cast<std::size_t>(k)]),
                static_cast<std::size_t>(n)};
    }
};

std::string Format(const TextWork& work) {
    std::string out = "count=" + std::to_string(work.count);
    out += " flat=";
    out.append(reinterpret_cast<const char*>(work.flat.data()),
               static_cast<std::size_t>(work.flatLength));
    out += " lines=";
    for (int32_t k = 0; k < work.count; ++k) {
        if (k > 0) out += '|';
        out += work.Line(k);
    }
    out += " starts=";
    for (int32_t k = 0; k <= work.count; ++k) {
        if (k > 0) out += ',';
        out += std::to_string(work.starts[static_cast<std::size_t>(k)]);
    }
    return out;
}

} // namespace

int RunFilter(std::span<const std::string_view> args) {
    if (args.size() != 1) return 2;
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    const auto data = ReadWholeFile(std::string(args[0]), kMaxBytes);
    if (!data) {
        std::fprintf(stderr, "oxahal-tool filter: %s\n", data.error().c_str());
        return 1;
    }
    TextWork work;
    // The SSE2 form is what every x86-64 processor gets; the forms agree on every result.
    FilterTextSse2(work.flat.data(), data->data(), work.starts.data(), work.lines.data(),
                   &work.count, &work.flatLength, static_cast<uint32_t>(data->size()),
                   kFlatCapacity);
    std::printf("%s\n", Format(work).c_str());
    return 0;
}

} // namespace oxa::hal::tool
