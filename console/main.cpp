// kvcmd: scans a folder tree, the images of the running processes and the registry with the
// engine beside the program, and shows and logs what it finds.
//
// Exit code 0 after every run that reached the engine, whatever was found; 2 when the engine
// cannot be loaded or the target cannot be scanned (missing, unreadable), so that a script
// never takes a scan that did not happen for a clean one; 128 + the signal when SIGINT or
// SIGTERM stopped the scan: the first breaks the engine's scan under way and no further
// object is begun, a second ends the program at once (stop_watch.h).
#include "concat.h"
#include "display_text.h"
#include "io.h"
#include "log_strings.h"
#include "msg_strings.h"
#include "oxa/client/engine_binding.h"
#include "oxa/platform/file.h"
#include "oxa/platform/stop_signals.h"
#include "oxa/platform/tempdir.h"
#include "scan.h"
#include "stop_watch.h"
#include "var_params.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace client = oxa::client;
using namespace oxa::console;

constexpr int kExitDone = 0;
constexpr int kExitNoEngine = 2;
constexpr int kExitBadTarget = 2; // a script must not take a missing target for a clean one

std::string CommandText(int argc, char** argv) {
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text += ' ';
        text += DisplayText(std::string_view(argv[i]));
    }
    return text;
}

std::string LocalDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64] = "";
    if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%x %X", &local);
    return text;
}

std::string TwoDigits(long long value) {
    return Concat({value < 10 ? "0" : "", std::to_string(value)});
}

void PrintSummaryLine(Console& console, std::string_view label, long long value) {
    console.WriteAndLog(Concat({label, std::to_string(value)}), Colour::Grey, true);
    console.NewLine();
}

// False when the target could not be scanned at all (missing, unreadable); standard error
// has said why.
bool RunScans(const CommandLine& line, Scanner& scanner, Console& console) {
    if (line.switches.scanMemory) {
        scanner.ScanProcessImages();
        console.NewLineAndLog();
    }
    if (line.switches.scanRegistry) scanner.ScanRegistry();
    if (line.targetPath.empty()) return true;
    const auto failed = [&](const std::string& why) {
        std::fprintf(stderr, "kvcmd: cannot scan %s: %s\n",
                     DisplayText(std::string_view(line.targetPath)).c_str(), why.c_str());
        return false;
    };
    if (oxa::platform::FileExists(line.targetPath)) {
        // A file named on the command line is scanned whatever its extension.
        if (auto file = oxa::platform::OpenForScan(line.targetPath); !file)
            return failed(ErrorCause(file.error()));
        scanner.ScanObject(line.targetPath, ObjectKind::File);
        return true;
    }
    if (!oxa::platform::FolderExists(line.targetPath)) return failed("no such file or folder");
    std::string folder = line.targetPath;
    if (!folder.ends_with('/')) folder += '/';
    if (const auto error = scanner.ScanFolder(folder)) return failed(*error);
    return true;
}

int Run(int argc, char** argv) {
    oxa::platform::InstallStopSignals();
    const std::vector<std::string_view> params(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = ParseCommandLine(params);
    const Switches& switches = line.switches;

    const auto folder = client::ProgramClientFolder();
    if (!folder) {
        std::fprintf(stderr, "kvcmd: cannot find the program's folder: %s\n",
                     DisplayText(folder.error()).c_str());
        return kExitNoEngine;
    }
    auto loaded = client::Engine::Load(*folder, {&UnpackingInfoCallBack, &RegistryScanCallback});
    if (!loaded) {
        std::fprintf(stderr, "kvcmd: cannot load the engine %soxamotor.so\n",
                     DisplayText(*folder).c_str());
        return kExitNoEngine;
    }
    // The engine stays loaded until the process ends; nothing waits on its unloading.
    static const client::Engine* engine =
        std::make_unique<client::Engine>(std::move(*loaded)).release();

    const ReportLog log(LogPath(*folder), switches.logTxt);
    Console console(stdout, switches.colourOutput, ProbeTerminal(stdout), log);
    if (switches.logTxt && !switches.appendLog) log.Delete();

    PrintBanner(console, engine->info());
    log.AppendLine(Concat({"Started ", LocalDateTime()}));
    console.NewLineAndLog();
    console.WriteAndLog(Concat({"Command: ", CommandText(argc, argv)}));
    console.NewLine();
    console.NewLineAndLog();

    if (!line.help && !line.virList) {
        // Without it, items delivered as files cannot be scanned: each says so on its line.
        if (auto temp = oxa::platform::ProcessTempFolder(); !temp)
            std::fprintf(stderr,
                         "kvcmd: no temporary folder, so items that need one are not "
                         "scanned: %s\n",
                         DisplayText(std::string_view(temp.error().message)).c_str());
    }
    const StopWatch watch(*engine);
    Scanner scanner(switches, console, *engine);
    const auto start = std::chrono::steady_clock::now();
    bool targetScanned = true;
    if (line.help) {
        PrintHelp(console);
    } else if (line.virList) {
        PrintVirusList(console, *engine);
    } else {
        targetScanned = RunScans(line, scanner, console);
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();

    if (!switches.printOk) {
        console.ClearLine();
        console.NewLine();
    }
    console.NewLineAndLog();
    if (line.help) return kExitDone;

    console.WriteAndLog(
        Concat({"          Elapsed time:            ", std::to_string(elapsed / 3600), ":",
                TwoDigits(elapsed / 60 % 60), ":", TwoDigits(elapsed % 60)}),
        Colour::Grey, true);
    console.NewLine();
    if (!line.virList) {
        const Counters& counters = scanner.counters();
        PrintSummaryLine(console, "          Folders scaned:          ", counters.foldersScanned);
        PrintSummaryLine(console, "          Files scaned:            ", counters.filesScanned);
        PrintSummaryLine(console, "          Infected files found:    ", counters.infectedFound);
        PrintSummaryLine(console, "          Suspicious files found:  ", counters.suspiciousFound);
        if (counters.notScanned > 0)
            PrintSummaryLine(console, "          Not scanned (errors):    ", counters.notScanned);
    }
    console.NewLine();
    if (const int signal = oxa::platform::StopRequested(); signal != 0) return 128 + signal;
    return targetScanned ? kExitDone : kExitBadTarget;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvcmd: %s\n", DisplayText(std::string_view(error.what())).c_str());
    } catch (...) {
        std::fprintf(stderr, "kvcmd: unexpected failure\n");
    }
    return kExitNoEngine;
}
