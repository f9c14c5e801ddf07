// oxahal-tool SUBCOMMAND ARGS...: runs one primitive over files, for checks and by hand.
// A subcommand is one entry in kCommands and a Run function declared in commands.h.
#include "commands.h"

#include <cstdio>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

namespace {

using oxa::hal::tool::RunCrc;

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(std::span<const std::string_view> args);
};

constexpr Command kCommands[] = {
    {"crc", "crc FILE    two-lane check value of FILE as 8 upper-case hex digits", RunCrc},
};

int Usage() {
    std::fprintf(stderr, "usage: oxahal-tool SUBCOMMAND ARGS...\n");
    for (const auto& command : kCommands) {
        std::fprintf(stderr, "  %.*s\n", static_cast<int>(command.usage.size()),
                     command.usage.data());
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    const std::string_view name = argv[1];
    for (const auto& command : kCommands) {
        if (command.name != name) continue;
        try {
            const int code = command.run(args);
            return code == 2 ? Usage() : code;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "oxahal-tool %s: %s\n", argv[1], e.what());
            return 1;
        }
    }
    return Usage();
}
