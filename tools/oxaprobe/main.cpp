// oxaprobe: drives every export of oxamotor.so from the command line, one stable line per
// result, so that checks and people reach the engine without a front end.
//
//   oxaprobe [--dist DIR] [--bases DIR] COMMAND ...
//     init [--count N]          AVEInit N times:      handle=H version=V records=N
//     scan [--action N] FILE... AVEScanFile per file:  code=C objects=O cure=C action=A
//                                                      container=K name=NAME file=FILE
//                               item callbacks:        item name=... code=... virus=...
//     scanmem FILE              AVEScanMemory over the file's bytes (same result line)
//     registry                  AVEScanRegistry:       registry root=... key=... value=...
//     virlist [--stop-after N]  AVEVirList:            name=NAME ... then names=N
//     reload-check              init, unload, dlclose, check the library is gone, load again
//
// --dist defaults to the folder of this program (build/dist), --bases to DIST/BASES/.
// Exit: 0 done, 1 the engine failed (load, init, reload), 2 usage.
#include "engine_library.h"
#include "oxa/client/engine_binding.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using oxa::probe::EngineLibrary;
namespace platform = oxa::platform;

// The largest file scanmem reads into memory.
constexpr std::uint64_t kMaxMemoryScanBytes = 1ull << 30;

struct Settings {
    std::string dist;
    std::string bases;
    std::string command;
    std::vector<std::string> arguments;
};

int Usage() {
    std::fputs("usage: oxaprobe [--dist DIR] [--bases DIR] "
               "init [--count N] | scan [--action N] FILE... | scanmem FILE | registry | "
               "virlist [--stop-after N] | reload-check\n",
               stderr);
    return 2;
}

std::optional<long> Number(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An option "--name N" at the head of the arguments, removed when present.
std::optional<long> TakeNumberOption(std::vector<std::string>& arguments, std::string_view name,
                                     long fallback, bool& bad) {
    if (arguments.size() >= 1 && arguments[0] == name) {
        auto value = arguments.size() >= 2 ? Number(arguments[1]) : std::nullopt;
        if (!value) {
            bad = true;
            return std::nullopt;
        }
        arguments.erase(arguments.begin(), arguments.begin() + 2);
        return value;
    }
    return fallback;
}

std::string Folder(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::int32_t ItemCallback(std::int32_t, const char16_t* itemName, std::int32_t result,
                          const char* virusName) {
    const std::string name = itemName ? platform::Utf16ToUtf8(itemName) : std::string();
    std::printf("item name=%s code=%d virus=%s\n", name.c_str(), result,
                virusName ? virusName : "");
    return 0;
}

std::int32_t RegistryCallback(std::int32_t, std::int32_t root, const char* keyName,
                              const char* valueName, std::int32_t result, const char* virusName) {
    std::printf("registry root=%d key=%s value=%s code=%d virus=%s\n", root, keyName ? keyName : "",
                valueName ? valueName : "", result, virusName ? virusName : "");
    return 0;
}

std::int32_t Init(const EngineLibrary& engine, const Settings& settings) {
    const std::string errorLog = settings.dist + "error.log";
    TEngineInfo info{};
    const std::int32_t handle =
        engine.init(settings.dist.c_str(), settings.bases.c_str(), 0, &ItemCallback,
                    &RegistryCallback, errorLog.c_str(), &info);
    if (handle == 0)
        std::printf("handle=0\n");
    else
        std::printf("handle=%d version=%s records=%d\n", handle,
                    oxa::client::FormatEngineVersion(info.Version).c_str(), info.RecordCount);
    return handle;
}

TScanOptions EveryContainer() {
    TScanOptions options{};
    options.ArchiveTypes = 0x7FFFF; // archive type codes 1..19
    options.InstallerTypes = OXA_INSTALLER_NSIS | OXA_INSTALLER_WISE;
    options.ContainerTypes =
        OXA_CONTAINER_OLE2_ITEMS | OXA_CONTAINER_CHM | OXA_CONTAINER_EMBEDDED_EXE;
    return options;
}

void PrintResult(std::int32_t code, const TScanResult& result, const char* name,
                 const std::string& file) {
    std::printf("code=%d objects=%d cure=%d action=%d container=%d name=%s file=%s\n", code,
                result.ObjectsScanned, result.CureState, result.ActionState,
                result.ContainerScanned, name, file.c_str());
}

int CommandInit(const EngineLibrary& engine, Settings& settings) {
    bool bad = false;
    auto count = TakeNumberOption(settings.arguments, "--count", 1, bad);
    if (bad || !settings.arguments.empty() || *count < 1) return Usage();
    bool allCreated = true;
    for (long i = 0; i < *count; ++i)
        if (Init(engine, settings) == 0) allCreated = false;
    return allCreated ? 0 : 1;
}

int CommandScan(const EngineLibrary& engine, Settings& settings) {
    bool bad = false;
    auto action = TakeNumberOption(settings.arguments, "--action", OXA_ACTION_CHECK, bad);
    if (bad || settings.arguments.empty()) return Usage();
    const std::int32_t handle = Init(engine, settings);
    if (handle == 0) return 1;
    const TScanOptions options = EveryContainer();
    for (const std::string& file : settings.arguments) {
        char name[OXA_VIRUS_NAME_SIZE] = {};
        TScanResult result{};
        const std::u16string wide = platform::Utf8ToUtf16(file);
        const std::int32_t code = engine.scanFile(
            handle, wide.c_str(), static_cast<std::int32_t>(*action), -1, &options, name, &result);
        PrintResult(code, result, name, file);
    }
    engine.unLoad(handle);
    return 0;
}

int CommandScanMemory(const EngineLibrary& engine, Settings& settings) {
    if (settings.arguments.size() != 1) return Usage();
    const std::string& file = settings.arguments[0];
    auto bytes = platform::ReadWholeFile(file, kMaxMemoryScanBytes);
    if (!bytes) {
        std::fprintf(stderr, "oxaprobe: %s\n", bytes.error().message.c_str());
        return 1;
    }
    const std::int32_t handle = Init(engine, settings);
    if (handle == 0) return 1;
    const TScanOptions options = EveryContainer();
    char name[OXA_VIRUS_NAME_SIZE] = {};
    TScanResult result{};
    const std::int32_t code =
        engine.scanMemory(handle, bytes->data(), static_cast<std::uint32_t>(bytes->size()), 0,
                          &options, name, &result);
    PrintResult(code, result, name, file);
    engine.unLoad(handle);
    return 0;
}

int CommandRegistry(const EngineLibrary& engine, Settings& settings) {
    if (!settings.arguments.empty()) return Usage();
    const std::int32_t handle = Init(engine, settings);
    if (handle == 0) return 1;
    engine.scanRegistry(handle, 0);
    std::printf("registry done\n");
    engine.unLoad(handle);
    return 0;
}

struct NameCount {
    long count = 0;
    long stopAfter = 0; // 0: never stop
};

std::int32_t PrintName(void* user, const char* name) {
    auto& names = *static_cast<NameCount*>(user);
    std::printf("name=%s\n", name ? name : "");
    ++names.count;
    return names.stopAfter > 0 && names.count >= names.stopAfter ? 1 : 0;
}

int CommandVirList(const EngineLibrary& engine, Settings& settings) {
    bool bad = false;
    auto stopAfter = TakeNumberOption(settings.arguments, "--stop-after", 0, bad);
    if (bad || !settings.arguments.empty() || *stopAfter < 0) return Usage();
    const std::int32_t handle = Init(engine, settings);
    if (handle == 0) return 1;
    NameCount names{0, *stopAfter};
    engine.virList(&names, &PrintName);
    std::printf("names=%ld\n", names.count);
    engine.unLoad(handle);
    return 0;
}

// One load-init-unload-close round; answers the records reported, nullopt on failure.
std::optional<std::int32_t> LoadRound(const Settings& settings, int round) {
    auto engine = EngineLibrary::Load(settings.dist);
    if (!engine) {
        std::printf("reload round=%d failed=%s\n", round, engine.error().c_str());
        return std::nullopt;
    }
    TEngineInfo info{};
    const std::int32_t handle = engine->init(settings.dist.c_str(), settings.bases.c_str(), 0,
                                             nullptr, nullptr, nullptr, &info);
    // A fresh library starts with every slot free, so its first handle is 1.
    if (handle != 1 || info.Version != OXA_ENGINE_VERSION) {
        std::printf("reload round=%d failed=handle %d\n", round, handle);
        return std::nullopt;
    }
    if (engine->unLoad(handle) != OXA_UNLOAD_DONE) {
        std::printf("reload round=%d failed=unload\n", round);
        return std::nullopt;
    }
    const std::string path = engine->path();
    engine->Close();
    if (EngineLibrary::StillLoaded(path)) {
        std::printf("reload round=%d failed=still loaded after dlclose\n", round);
        return std::nullopt;
    }
    std::printf("reload round=%d handle=%d records=%d unloaded=yes\n", round, handle,
                info.RecordCount);
    return info.RecordCount;
}

int CommandReloadCheck(Settings& settings) {
    if (!settings.arguments.empty()) return Usage();
    auto first = LoadRound(settings, 1);
    auto second = first ? LoadRound(settings, 2) : std::nullopt;
    if (!second) return 1;
    if (*first != *second) {
        std::printf("reload failed=records %d then %d\n", *first, *second);
        return 1;
    }
    std::printf("reload ok\n");
    return 0;
}

std::optional<Settings> Parse(int argc, char** argv) {
    Settings settings;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--dist" || arg == "--bases") && i + 1 < argc)
            (arg == "--dist" ? settings.dist : settings.bases) = argv[++i];
        else
            break;
    }
    if (i >= argc) return std::nullopt;
    settings.command = argv[i++];
    for (; i < argc; ++i)
        settings.arguments.emplace_back(argv[i]);
    if (settings.dist.empty()) {
        auto own = platform::ProgramFolder();
        if (!own) return std::nullopt;
        settings.dist = *own;
    }
    settings.dist = Folder(settings.dist);
    settings.bases = settings.bases.empty() ? settings.dist + "BASES/" : Folder(settings.bases);
    return settings;
}

int Run(Settings& settings) {
    if (settings.command == "reload-check") return CommandReloadCheck(settings);
    auto engine = EngineLibrary::Load(settings.dist);
    if (!engine) {
        std::fprintf(stderr, "oxaprobe: %s\n", engine.error().c_str());
        return 1;
    }
    if (settings.command == "init") return CommandInit(*engine, settings);
    if (settings.command == "scan") return CommandScan(*engine, settings);
    if (settings.command == "scanmem") return CommandScanMemory(*engine, settings);
    if (settings.command == "registry") return CommandRegistry(*engine, settings);
    if (settings.command == "virlist") return CommandVirList(*engine, settings);
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    auto settings = Parse(argc, argv);
    if (!settings) return Usage();
    const int status = Run(*settings);
    std::fflush(stdout);
    return status;
}
