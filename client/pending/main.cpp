// oxa-pending: carries out the deletions arranged for the next boot. Run once per boot by
// oxa-pending.service; entries recorded during the running boot are left for the next one.
// Exit codes: 0 every due entry handled, 1 some deletions failed (kept for the next boot),
// 2 the list could not be read or written.
#include "oxa/platform/error.h"
#include "oxa/platform/pending.h"

#include <cstdio>
#include <exception>

namespace {

int Run() {
    namespace platform = oxa::platform;
    const auto bootId = platform::CurrentBootId();
    if (!bootId) {
        std::fprintf(stderr, "oxa-pending: %s\n", bootId.error().message.c_str());
        return 2;
    }
    auto store = platform::DefaultPendingStore();
    const auto report = platform::RunPendingDeletions(*store, *bootId);
    if (!report) {
        std::fprintf(stderr, "oxa-pending: %s\n", report.error().message.c_str());
        return 2;
    }
    for (const auto& path : report->deleted) {
        std::printf("deleted %s\n", platform::Printable(path).c_str());
    }
    for (const auto& [path, error] : report->skipped) {
        std::printf("skipped %s\n", platform::Printable(error.message).c_str());
    }
    for (const auto& [path, error] : report->failed) {
        std::fprintf(stderr, "oxa-pending: %s\n", platform::Printable(error.message).c_str());
    }
    return report->failed.empty() ? 0 : 1;
}

} // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oxa-pending: %s\n", e.what());
        return 2;
    }
}
