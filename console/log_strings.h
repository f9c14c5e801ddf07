// The text log "kvcmd.log" beside the program: one line per call, the file opened, appended
// to and closed each time, so a long scan never loses the lines written before a crash.
#pragma once

#include <string>
#include <string_view>

namespace oxa::console {

class ReportLog {
  public:
    ReportLog() = default; // off: writes nothing
    ReportLog(std::string path, bool enabled) : path_(std::move(path)), enabled_(enabled) {}

    bool enabled() const { return enabled_; }
    const std::string& path() const { return path_; }

    // Appends `text` and an end of line. Errors (a missing folder, a full disk) are ignored.
    void AppendLine(std::string_view text) const;
    // Removes the log of an earlier run (a new log that is not appended to).
    void Delete() const;

  private:
    std::string path_;
    bool enabled_ = false;
};

} // namespace oxa::console
