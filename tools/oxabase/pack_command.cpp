#include "commands.h"
#include "container_writer.h"
#include "file_io.h"
#include "primitives_binding.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace oxa::oxabase {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "oxabase pack: %s\n", message.c_str());
    return 1;
}

struct PackArguments {
    std::optional<Kind> kind;
    std::string keyPath;
    std::string input;
    std::string output;
    PackOptions options;
};

// Parses the switches; an error message on failure.
std::expected<PackArguments, std::string> Parse(std::span<const std::string_view> args) {
    PackArguments parsed;
    std::optional<std::string> kindWord;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&]() -> std::expected<std::string, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(std::string(arg) + " needs a value");
            return std::string(args[++i]);
        };
        if (arg == "--kind" || arg == "--key" || arg == "--size-field" || arg == "--kind-word") {
            auto v = value();
            if (!v) return std::unexpected(v.error());
            if (arg == "--kind") {
                parsed.kind = ParseKind(*v);
                if (!parsed.kind)
                    return std::unexpected("unknown kind \"" + *v + "\" (Base, Lib or Upd)");
            } else if (arg == "--key") {
                parsed.keyPath = *v;
            } else if (arg == "--kind-word") {
                kindWord = *v;
            } else {
                std::uint32_t n = 0;
                auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
                if (ec != std::errc() || end != v->data() + v->size())
                    return std::unexpected("--size-field needs a 32-bit number, not " + *v);
                parsed.options.sizeField = n;
            }
        } else if (arg == "--unknown-size") {
            parsed.options.unknownSize = true;
        } else if (arg == "--bad-payload-check") {
            parsed.options.badPayloadCheck = true;
        } else if (arg.starts_with("--")) {
            return std::unexpected("unknown switch " + std::string(arg));
        } else {
            positional.emplace_back(arg);
        }
    }
    if (!parsed.kind && !kindWord) return std::unexpected(std::string("--kind is required"));
    if (parsed.keyPath.empty()) return std::unexpected(std::string("--key is required"));
    if (positional.size() != 2) return std::unexpected(std::string("needs IN and OUT"));
    if (kindWord && kindWord->size() != 4)
        return std::unexpected(std::string("--kind-word needs exactly four characters"));
    parsed.options.kindWord = kindWord ? *kindWord : KindWord(*parsed.kind);
    parsed.input = positional[0];
    parsed.output = positional[1];
    return parsed;
}

} // namespace

int RunPack(std::span<const std::string_view> args) {
    auto parsed = Parse(args);
    if (!parsed) return Fail(parsed.error());
    auto key = ReadPrivateKey(parsed->keyPath);
    if (!key) return Fail(key.error());
    auto payload = ReadFile(parsed->input);
    if (!payload) return Fail(payload.error());
    auto container = BuildContainer(*payload, *key, parsed->options, HalPrimitives().crc32Update);
    if (!container) return Fail(parsed->input + ": " + container.error());
    if (auto written = WriteFile(parsed->output, *container); !written)
        return Fail(written.error());
    return 0;
}

} // namespace oxa::oxabase
