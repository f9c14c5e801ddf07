// oxabase update -o upN.avu [--key KEY.pem] SRC...
// Each SRC is a base source, compiled, or a ready payload (a file that starts with one of the
// five payload tags), taken as it is; the payloads become the members of a ustar archive that
// is packed as an update container.
#include "base_commands.h"
#include "base_source.h"
#include "commands.h"
#include "container_writer.h"
#include "file_io.h"
#include "ustar_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace oxa::oxabase {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "oxabase update: %s\n", message.c_str());
    return 1;
}

bool IsPayload(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return false;
    for (const char* tag : {"BIN1", "SCR1", "SMC1", "DAT2", "REG1"})
        if (std::memcmp(bytes.data(), tag, 4) == 0) return true;
    return false;
}

std::expected<std::vector<std::uint8_t>, std::string> PayloadOf(const std::string& path) {
    auto bytes = ReadFile(path);
    if (!bytes) return bytes;
    if (IsPayload(*bytes)) return bytes;
    return CompileSourceFile(path);
}

} // namespace

int RunUpdate(std::span<const std::string_view> args) {
    std::string output;
    std::string keyPath = OXA_DEFAULT_CONTAINER_KEY;
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--key") && i + 1 < args.size()) {
            (args[i] == "-o" ? output : keyPath) = std::string(args[i + 1]);
            ++i;
        } else if (!args[i].starts_with("-")) {
            sources.emplace_back(args[i]);
        } else {
            return Fail("usage: update -o upN.avu [--key KEY.pem] SRC...");
        }
    }
    if (output.empty() || sources.empty())
        return Fail("usage: update -o upN.avu [--key KEY.pem] SRC...");
    std::vector<TarMember> members;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        auto payload = PayloadOf(sources[i]);
        if (!payload) return Fail(payload.error());
        // Numbered names keep members apart when two sources share a file name.
        std::string name =
            std::to_string(i + 1) + "-" + std::filesystem::path(sources[i]).filename().string();
        if (name.size() > 100) name.resize(100);
        members.push_back({name, std::move(*payload)});
    }
    auto tar = WriteUstar(members);
    if (!tar) return Fail(tar.error());
    auto container = PackBase(*tar, keyPath, Kind::Upd);
    if (!container) return Fail(container.error());
    auto written = WriteFile(output, *container);
    return written ? 0 : Fail(written.error());
}

} // namespace oxa::oxabase
