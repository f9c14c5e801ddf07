#include "options.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace oxa::unpwalk {
namespace {

std::optional<int32_t> Number(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x")) {
        text.remove_prefix(2);
        base = 16;
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

const char* Usage() {
    return "usage: unpwalk FAMILY FILE [--mem] [--start N] [--deliver mem|file] [--max-item N]\n"
           "               [--password P] [--ctx N] [--library DIR] [--first]\n"
           "               [--show-delivery]\n"
           "  --first  only the first item, with the mark its family puts in the temporary\n"
           "           path (U+0001, U+0002 for OLE macro text) and its bytes\n"
           "  --show-delivery  each line names how the item came: mem, file or -\n";
}

std::expected<Options, std::string> ParseOptions(std::span<char* const> args) {
    Options options;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= args.size()) return std::nullopt;
            return std::string_view(args[++i]);
        };
        auto number = [&](int32_t& out) -> bool {
            auto text = value();
            auto n = text ? Number(*text) : std::nullopt;
            if (!n || *n < 0) return false;
            out = *n;
            return true;
        };
        if (arg == "--mem") {
            options.fromMemory = true;
        } else if (arg == "--first") {
            options.firstOnly = true;
        } else if (arg == "--show-delivery") {
            options.showDelivery = true;
        } else if (arg == "--start") {
            if (!number(options.startOffset)) return std::unexpected("--start needs a number");
        } else if (arg == "--max-item") {
            if (!number(options.maxItemSize)) return std::unexpected("--max-item needs a number");
        } else if (arg == "--ctx") {
            if (!number(options.ctx)) return std::unexpected("--ctx needs a number");
        } else if (arg == "--deliver") {
            auto mode = value();
            if (!mode || (*mode != "mem" && *mode != "file")) {
                return std::unexpected("--deliver takes mem or file");
            }
            options.deliverToFiles = *mode == "file";
        } else if (arg == "--password") {
            auto text = value();
            if (!text) return std::unexpected("--password needs a value");
            options.password = std::string(*text);
        } else if (arg == "--library") {
            auto text = value();
            if (!text) return std::unexpected("--library needs a folder");
            options.libraryFolder = std::string(*text);
        } else if (arg.starts_with("--")) {
            return std::unexpected("unknown option " + std::string(arg));
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return std::unexpected("FAMILY and FILE are required");
    options.family = positional[0];
    options.file = positional[1];
    return options;
}

} // namespace oxa::unpwalk
