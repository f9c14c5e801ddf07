// The plain-text report a scan writes when reports are on: "Reports/kvfscanYYYYMMDD_HHNNSS.txt"
// in the program's folder, a header with the engine and the scan's settings, one line per
// result row shown, interruption lines when the scan was stopped, and a footer with the
// times and counters. Lines are built here as values (tested against fixed clocks and rows)
// and appended one at a time with AppendLineToFile, so a line that cannot be written is lost
// and the scan goes on.
//
// The file is UTF-8, this system's 8-bit text. Object and detection names arrive as UTF-16
// with the byte escapes of the platform's text layer and are written as the name's own
// bytes, so the report names the very file on disk; control characters in a name (a line
// break, a tab) are written as \xNN so that no name can add or fake a line.
#pragma once

#include "core/settings.h"
#include "oxa/platform/clock.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::gui {

struct ReportHeader {
    std::string engineVersionText;
    std::uint32_t recordCount = 0;
    ScanParams params;
    platform::LocalTime started;
    std::vector<std::u16string> targets; // in list order
};

// Counters of the finished scan; 64-bit so that no total wraps.
struct ReportTotals {
    std::uint64_t files = 0;
    std::uint64_t archives = 0;
    std::uint64_t processes = 0;
    std::uint64_t objects = 0;
    std::uint64_t infected = 0;
    std::uint64_t suspicious = 0;
    std::uint64_t deleted = 0;
    std::uint64_t cured = 0;
};

// `programFolder` + "/Reports/kvfscan" + "yyyymmdd_hhnnss" + ".txt".
std::string ReportFileName(std::string_view programFolder, const platform::LocalTime& started);

std::vector<std::string> ReportHeaderLines(const ReportHeader& header);
// A shown result row: "<name>\t - Ok", "\t - Suspicious <detection>", "\t - Infected
// <detection>" with " [CURED]", " [DELETED]" or " [REBOOT FOR DELETE]" after a detection;
// an object that could not be scanned (result < 0) gives "\t - Error ! <reason>".
std::string ReportResultLine(std::u16string_view objectName, std::int32_t result,
                             std::u16string_view detectionName, std::int32_t actionState);
std::vector<std::string> ReportInterruptionLines();
// `elapsed` comes from a steady clock: a change of the wall clock during the scan does not
// change it, and a negative value reads as 0.
std::vector<std::string> ReportFooterLines(const platform::LocalTime& finished,
                                           std::chrono::seconds elapsed,
                                           const ReportTotals& totals);

// Writes one scan's report. The constructor creates the Reports folder (a failure is left
// to the line writes, which then lose their lines).
class ScanReport {
  public:
    ScanReport(std::string_view programFolder, const platform::LocalTime& started);
    const std::string& path() const { return path_; }

    void WriteHeader(const ReportHeader& header) const;
    void WriteResult(std::u16string_view objectName, std::int32_t result,
                     std::u16string_view detectionName, std::int32_t actionState) const;
    void WriteInterruption() const;
    void WriteFooter(const platform::LocalTime& finished, std::chrono::seconds elapsed,
                     const ReportTotals& totals) const;

  private:
    void WriteLines(std::span<const std::string> lines) const;
    std::string path_;
};

} // namespace oxa::gui
