// oxapack-toy: packs a file in the toy packer format that the oxaunrt stand-in unpacks
// (outside/oxaunrt/toy_format.h), so that tests build packed executables of any depth.
//
//   oxapack-toy [--levels N] [--code C] [--mode memory|file|mixed|fail] INPUT OUTPUT
//     --levels N  wrap N times (default 1); the innermost level is made first
//     --code C    packer code 0..255 written into every level (default 8, "UPX"; only
//                 1..8 are unpacked)
//     --mode      how every level's inner object is delivered: memory (default), file (the
//                 engine's temporary file), mixed (alternating, the outermost by file), fail
//                 (the outermost level fails after creating its temporary file; the rest
//                 memory)
// Exit: 0 done, 1 input or output failed, 2 usage.
#include "toy_format.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Deeper nesting than any test needs is a typing error.
constexpr long kMaxLevels = 10000;

int Usage() {
    std::fputs("usage: oxapack-toy [--levels N] [--code C] [--mode memory|file|mixed|fail] "
               "INPUT OUTPUT\n",
               stderr);
    return 2;
}

std::optional<long> Number(std::string_view text, long low, long high) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// The flags of level `level` (1 = outermost) of `levels`.
std::uint8_t FlagsFor(std::string_view mode, long level) {
    if (mode == "file") return oxa::toy::kFlagToFile;
    if (mode == "mixed") return level % 2 == 1 ? oxa::toy::kFlagToFile : 0;
    if (mode == "fail") return level == 1 ? oxa::toy::kFlagFailAfterFile : 0;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    long levels = 1;
    long code = 8;
    std::string_view mode = "memory";
    while (args.size() > 2) {
        const std::string_view option = args[0];
        const std::string_view value = args[1];
        std::optional<long> number;
        if (option == "--levels" && (number = Number(value, 1, kMaxLevels)))
            levels = *number;
        else if (option == "--code" && (number = Number(value, 0, 255)))
            code = *number;
        else if (option == "--mode" &&
                 (value == "memory" || value == "file" || value == "mixed" || value == "fail"))
            mode = value;
        else
            return Usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) return Usage();

    std::ifstream in(std::string(args[0]), std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "oxapack-toy: cannot read %s\n", std::string(args[0]).c_str());
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    for (long level = levels; level >= 1; --level) {
        if (bytes.empty() || bytes.size() > oxa::toy::kMaxInnerSize) {
            std::fputs("oxapack-toy: the inner object must hold 1 byte to 64 MiB\n", stderr);
            return 1;
        }
        bytes = oxa::toy::Pack(bytes, static_cast<std::uint8_t>(code), FlagsFor(mode, level));
    }
    std::ofstream out(std::string(args[1]), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "oxapack-toy: cannot write %s\n", std::string(args[1]).c_str());
        return 1;
    }
    return 0;
}
