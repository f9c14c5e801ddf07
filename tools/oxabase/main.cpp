// oxabase: produces and checks what detection knowledge travels in.
//   oxabase pack --kind Base|Lib|Upd --key KEY.pem IN OUT
//   oxabase verify [--dlsym NAME] [--oxamm PATH] FILE
//   oxabase compile SRC -o OUT.avb, oxabase update -o upN.avu SRC... (base_commands.h)
#include "commands.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(std::span<const std::string_view> args);
};

constexpr Command kCommands[] = {
    {"pack",
     "pack --kind Base|Lib|Upd --key KEY.pem [--size-field N] [--unknown-size]\n"
     "       [--kind-word WORD] [--bad-payload-check] IN OUT",
     &oxa::oxabase::RunPack},
    {"verify", "verify [--dlsym NAME] [--oxamm PATH] FILE", &oxa::oxabase::RunVerify},
    {"compile", "compile SRC -o OUT.avb [--key KEY.pem] [--payload]", &oxa::oxabase::RunCompile},
    {"update", "update -o upN.avu [--key KEY.pem] SRC...", &oxa::oxabase::RunUpdate},
};

int Usage() {
    std::fputs("usage:\n", stderr);
    for (const Command& command : kCommands)
        std::fprintf(stderr, "  oxabase %.*s\n", static_cast<int>(command.usage.size()),
                     command.usage.data());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        if (command.name != argv[1]) continue;
        try {
            return command.run(args);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "oxabase %s: %s\n", argv[1], error.what());
            return 1;
        }
    }
    return Usage();
}
