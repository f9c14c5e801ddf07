// oxaguiscan SCAN PATH...
//   The window program's scan without a window: start-up from the program's folder (its
//   settings file, registry values and engine), then the command-line scan of the paths with
//   the user's scan settings. Each result row is printed as its report line; the report is
//   always written and its path printed last. A detection that would ask the user is skipped.
//   Exit codes: 0 scanned, 1 something was infected, 2 no engine or nothing to scan.
#include "core/scan_report.h"
#include "core/scan_session.h"
#include "core/start_up.h"
#include "oxa/platform/stop_signals.h"
#include "oxa/platform/text.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace oxa::gui;

class PrintingView final : public ScanView {
  public:
    void ShowResultRow(const ResultRow& row) override {
        const std::lock_guard lock(mutex_);
        const std::string line = ReportResultLine(
            row.object, row.result, oxa::platform::Utf8ToUtf16(row.detection), row.actionState);
        std::fprintf(stdout, "%s\n", line.c_str());
    }
    CureAnswer AskCure(const std::u16string&, const std::string&, bool) override {
        return CureAnswer::Skip;
    }
    void ShowProgress(const ScanProgress&) override {}
    void FinishScanDisplay(const ScanSummary& summary) override {
        const std::lock_guard lock(mutex_);
        const ScanCounters& c = summary.counters;
        std::fprintf(
            stdout,
            "files %llu, objects %llu, infected %llu, suspicious %llu, cured %llu, "
            "deleted %llu, not scanned %llu%s\n",
            static_cast<unsigned long long>(c.files), static_cast<unsigned long long>(c.objects),
            static_cast<unsigned long long>(c.infected),
            static_cast<unsigned long long>(c.suspicious), static_cast<unsigned long long>(c.cured),
            static_cast<unsigned long long>(c.deleted),
            static_cast<unsigned long long>(c.notScanned), summary.stopped ? ", stopped" : "");
    }

  private:
    std::mutex mutex_;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> commandLine(argv + 1, argv + argc);
    if (!IsCommandLineScan(commandLine)) {
        std::fprintf(stderr, "usage: oxaguiscan SCAN PATH...\n");
        return 2;
    }
    auto folder = oxa::client::ProgramClientFolder();
    if (!folder) {
        std::fprintf(stderr, "oxaguiscan: %s\n", folder.error().c_str());
        return 2;
    }
    StartUpState state = StartUp(*folder);
    if (!state.engine) {
        std::fprintf(stderr, "oxaguiscan: the engine could not be loaded from %s\n",
                     folder->c_str());
        return 2;
    }
    ScanRequest request;
    request.kind = ScanKind::CommandLine;
    request.params = state.settings.userScanParams;
    request.targets = ScanTargets(ScanKind::CommandLine, MachineTargetSources({}, commandLine));
    request.filter = ScanFilter(ScanKind::CommandLine, request.params);
    request.createReport = true;
    if (request.targets.empty()) {
        std::fprintf(stderr, "oxaguiscan: none of the paths exists\n");
        return 2;
    }
    EngineGate gate(std::move(state.engine));
    PrintingView view;
    VirStatList statistics;
    ScanServices services;
    services.gate = &gate;
    services.view = &view;
    services.statistics = &statistics;
    services.programFolder = state.settings.programFolder;
    services.engineVersionText = state.settings.status.engineVersionText;
    services.recordCount = state.settings.status.recordCount;
    services.registry = state.registry ? &*state.registry : nullptr;

    oxa::platform::InstallStopSignals();
    ScanSession session(services, request);
    session.Start();
    while (!session.WaitScanEnded(std::chrono::milliseconds(200))) {
        if (oxa::platform::StopRequested() != 0) session.Stop();
    }
    session.Join();
    std::fprintf(stdout, "report %s\n", session.reportPath().c_str());
    return session.counters().infected > 0 ? 1 : 0;
}
