#include "commands.h"
#include "module_file/module_file_loader.h"
#include "oxa/platform/dynlib.h"
#include "oxa/services.h"
#include "primitives_binding.h"

#include <cstdio>
#include <string>

namespace oxa::oxabase {
namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "oxabase verify: %s\n", message.c_str());
    return 1;
}

// Maps the payload through the memory library's DynamicLoadLibrary and looks `symbol` up.
int LookUp(const std::string& oxammPath, std::span<const std::uint8_t> payload,
           const std::string& file, const std::string& symbol) {
    const auto oxamm = platform::DynamicLibrary::Load(oxammPath);
    if (!oxamm) return Fail(oxamm.error().message);
    auto load = oxamm->Function<TDynamicLoadLibrary>("DynamicLoadLibrary");
    auto find = oxamm->Function<TDynamicGetProcAddress>("DynamicGetProcAddress");
    auto release = oxamm->Function<TDynamicFreeLibrary>("DynamicFreeLibrary");
    if (!load || !find || !release)
        return Fail(oxammPath + ": lacks the library-mapping functions");
    void* module = load(payload.data(), static_cast<std::uint32_t>(payload.size()), 1);
    if (!module) return Fail(file + ": the payload cannot be mapped as a library");
    void* address = find(module, symbol.c_str());
    release(module);
    if (!address) return Fail(file + ": the payload does not export " + symbol);
    std::printf("%s: ok, %zu-byte payload exports %s\n", file.c_str(), payload.size(),
                symbol.c_str());
    return 0;
}

} // namespace

int RunVerify(std::span<const std::string_view> args) {
    std::string symbol;
    std::string oxammPath = std::string(OXA_DIST_DIR) + "/oxamm.so";
    std::string file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--dlsym" || args[i] == "--oxamm") && i + 1 < args.size()) {
            (args[i] == "--dlsym" ? symbol : oxammPath) = std::string(args[i + 1]);
            ++i;
        } else if (args[i].starts_with("--") || !file.empty()) {
            return Fail("usage: oxabase verify [--dlsym NAME] [--oxamm PATH] FILE");
        } else {
            file = std::string(args[i]);
        }
    }
    if (file.empty()) return Fail("usage: oxabase verify [--dlsym NAME] [--oxamm PATH] FILE");

    auto payload = engine::module_file::DecodeContainerFile(file, HalPrimitives(),
                                                            engine::module_file::EnginePublicKey());
    if (!payload) return Fail(file + ": " + payload.error().message);
    if (!symbol.empty()) return LookUp(oxammPath, *payload, file, symbol);
    std::printf("%s: ok, %zu-byte payload\n", file.c_str(), payload->size());
    return 0;
}

} // namespace oxa::oxabase
