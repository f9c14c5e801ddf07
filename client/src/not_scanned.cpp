/*
 * Turns a scan engine code into a one-line reason, looking at the file again when the scan failed
 * so that an empty file is not reported.
 */
#include "oxa/client/not_scanned.h"

#include "oxa/engine.h"
#include "oxa/platform/file.h"

namespace oxa::client {

std::string NotScannedReason(std::int32_t code, const std::string& path) {
    switch (code) {
    case OXA_SCAN_CANNOT_OPEN:
        return "not scanned: cannot open";
    case OXA_SCAN_NAME_TOO_LONG:
        return "not scanned: name too long";
    case OXA_SCAN_FAILED: {
        const auto file = platform::OpenForScan(path);
        const auto size = file ? file->Size() : platform::Result<std::uint64_t>(0);
        // A file that cannot be opened here counts as size 0 and gets the empty answer too; a
        // failed size query keeps the failure text.
        if (size && *size == 0) return "";
        return "not scanned: scan failed";
    }
    default:
        return "not scanned: engine error " + std::to_string(code);
    }
}

} // namespace oxa::client
