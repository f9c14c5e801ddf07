// oxabase compile SRC -o OUT.avb [--key KEY.pem] [--payload]
#include "base_commands.h"
#include "base_source.h"
#include "commands.h"
#include "container_writer.h"
#include "file_io.h"
#include "primitives_binding.h"

#include <cstdio>

namespace oxa::oxabase {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "oxabase compile: %s\n", message.c_str());
    return 1;
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string>
PackBase(std::span<const std::uint8_t> payload, const std::string& keyPath, Kind kind) {
    auto key = ReadPrivateKey(keyPath);
    if (!key) return std::unexpected(key.error());
    PackOptions options;
    options.kindWord = KindWord(kind);
    return BuildContainer(payload, *key, options, HalPrimitives().crc32Update);
}

int RunCompile(std::span<const std::string_view> args) {
    std::string source;
    std::string output;
    std::string keyPath = OXA_DEFAULT_CONTAINER_KEY;
    bool payloadOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--key") && i + 1 < args.size()) {
            (args[i] == "-o" ? output : keyPath) = std::string(args[i + 1]);
            ++i;
        } else if (args[i] == "--payload") {
            payloadOnly = true;
        } else if (!args[i].starts_with("-") && source.empty()) {
            source = std::string(args[i]);
        } else {
            return Fail("usage: compile SRC -o OUT [--key KEY.pem] [--payload]");
        }
    }
    if (source.empty() || output.empty())
        return Fail("usage: compile SRC -o OUT [--key KEY.pem] [--payload]");
    auto payload = CompileSourceFile(source);
    if (!payload) return Fail(payload.error());
    if (payloadOnly) {
        auto written = WriteFile(output, *payload);
        return written ? 0 : Fail(written.error());
    }
    auto container = PackBase(*payload, keyPath, Kind::Base);
    if (!container) return Fail(container.error());
    auto written = WriteFile(output, *container);
    return written ? 0 : Fail(written.error());
}

} // namespace oxa::oxabase
