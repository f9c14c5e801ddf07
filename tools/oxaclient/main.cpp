// oxaclient: the engine client units from the command line, for checks by hand.
//   oxaclient list-images        the running processes' image files and ids
//   oxaclient free FILE          ends what runs FILE; exit 0 when it is free afterwards
//   oxaclient delete-at-reboot FILE   schedules FILE for deletion at the next boot
//   oxaclient engine-version [FOLDER] loads the engine and prints its version
#include "oxa/client/engine_binding.h"
#include "oxa/client/memcheck.h"
#include "oxa/client/pending_hooks.h"
#include "oxa/platform/error.h"
#include "oxa/platform/service.h"
#include "oxa/platform/text.h"

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

namespace client = oxa::client;
namespace platform = oxa::platform;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Usage() {
    std::fputs("usage: oxaclient list-images | free FILE | delete-at-reboot FILE | "
               "engine-version [FOLDER]\n",
               stderr);
    return kExitUsage;
}

int ListImages() {
    for (const auto& image : client::ListProcessImages()) {
        std::printf("%u\t%s\n", image.PID, platform::Printable(image.Path).c_str());
    }
    return 0;
}

int Free(const std::string& file) {
    auto services = platform::DefaultServiceManager();
    client::FreeOptions options;
    options.services = services.get();
    if (client::KillFileProcesses(file, options)) {
        std::printf("freed %s\n", platform::Printable(file).c_str());
        return 0;
    }
    std::fprintf(stderr, "oxaclient: %s is still run by a process or service, or by none\n",
                 platform::Printable(file).c_str());
    return kExitFailed;
}

int DeleteAtReboot(const std::string& file) {
    if (client::DeleteAtRebootHook(platform::Utf8ToUtf16(file))) return 0;
    std::fprintf(stderr, "oxaclient: cannot schedule %s\n", platform::Printable(file).c_str());
    return kExitFailed;
}

int EngineVersion(std::string folder) {
    if (folder.empty()) {
        auto own = client::ProgramClientFolder();
        if (!own) {
            std::fprintf(stderr, "oxaclient: %s\n", own.error().c_str());
            return kExitFailed;
        }
        folder = *own;
    } else if (folder.back() != '/') {
        folder += '/';
    }
    auto engine = client::Engine::Load(folder, {});
    if (!engine) {
        std::fprintf(stderr, "oxaclient: no usable engine in %s\n",
                     platform::Printable(folder).c_str());
        return kExitFailed;
    }
    const TEngineInfo info = engine->info();
    std::printf("%s, %d records\n", client::FormatEngineVersion(info.Version).c_str(),
                info.RecordCount);
    return 0;
}

int Run(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    if (command == "list-images" && argc == 2) return ListImages();
    if (command == "free" && argc == 3) return Free(argv[2]);
    if (command == "delete-at-reboot" && argc == 3) return DeleteAtReboot(argv[2]);
    if (command == "engine-version" && argc <= 3) return EngineVersion(argc == 3 ? argv[2] : "");
    return Usage();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oxaclient: %s\n", e.what());
        return kExitFailed;
    }
}
