#include "log_strings.h"

#include "oxa/platform/file.h"

#include <fcntl.h>
#include <span>

namespace oxa::console {

void ReportLog::AppendLine(std::string_view text) const {
    if (!enabled_) return;
    auto file = platform::OpenFile(path_, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (!file) return;
    std::string line(text);
    line += '\n';
    // With O_APPEND the offset is ignored: every write lands at the end.
    (void)file->WriteAt(0, std::as_bytes(std::span(line)));
}

void ReportLog::Delete() const {
    (void)platform::DeleteFile(path_);
}

} // namespace oxa::console
