// oxarclr stand-in: the clean-up module library. KillInRun ends the processes whose image is
// the named file (never the calling process); ClearHosts edits nothing. Each call appends its
// lines to the journal named by OXA_TEST_JOURNAL (outside/README.md gives the line formats).
#include "oxa/platform/process.h"
#include "standin_support.h"

#include <string>
#include <unistd.h>

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The file's processes are ended one by one; the image is identified by (st_dev, st_ino)
// and every signal goes through a pidfd, so a reused process id is never hit.
void EndProcessesOf(const std::string& path) {
    const auto image = oxa::platform::ImageIdentity(path);
    if (!image) return;
    const pid_t self = ::getpid();
    for (const pid_t pid : oxa::platform::ProcessesRunning(*image)) {
        if (pid == self) continue;
        const auto outcome = oxa::platform::TerminateProcess(pid, *image);
        const bool ended = outcome && (*outcome == oxa::platform::TerminateOutcome::Ended ||
                                       *outcome == oxa::platform::TerminateOutcome::Gone);
        oxa::standin::Journal("oxarclr KillInRun pid=" + std::to_string(pid) +
                              (ended ? " ended" : " still-running"));
    }
}

} // namespace

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

OXA_EXPORT void KillInRun(int32_t handle, const char16_t* fileName, int32_t flag) {
    try {
        const std::string path = oxa::standin::Utf8(fileName);
        oxa::standin::Journal("oxarclr KillInRun handle=" + std::to_string(handle) +
                              " flag=" + std::to_string(flag) + " file=" + path);
        if (!path.empty()) EndProcessesOf(path);
    } catch (...) {
    }
}

OXA_EXPORT void ClearHosts(int32_t handle, TScanObject* object) {
    try {
        std::u16string name;
        if (object) {
            // The object's name is read without trusting a terminator inside the field.
            const auto* field =
                reinterpret_cast<const unsigned char*>(object) + offsetof(TScanObject, FileName);
            for (std::size_t i = 0; i < OXA_NAME_CHARS; ++i) {
                const auto c = oxa::records::Load<char16_t>(field + 2 * i);
                if (c == 0) break;
                name.push_back(c);
            }
        }
        oxa::standin::Journal("oxarclr ClearHosts handle=" + std::to_string(handle) +
                              " file=" + oxa::standin::Utf8(name.c_str()));
    } catch (...) {
    }
}
