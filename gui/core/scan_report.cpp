/*
 * Builds the lines of a scan report and appends them to one file, whose path is fixed by the
 * program folder and the start time. Free functions return the lines as values, and the ScanReport
 * methods pass them to AppendLineToFile. The path is the object's only state and does not change
 * after construction, so the order of the calls is the order in the file: header, result rows, the
 * interruption notice if there is one, footer. Object, target and detection names go through
 * NameText before they enter a line.
 */
#include "core/scan_report.h"

#include "core/text_format.h"
#include "core/text_table.h"
#include "oxa/engine.h"
#include "oxa/platform/file_write.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"

#include <string>

namespace oxa::gui {

namespace {

std::string YesNo(bool value) {
    return value ? "Yes" : "No";
}

// The date's parts are joined by colons, just as those of the time are.
std::string DateText(const platform::LocalTime& t) {
    return Digits(t.year, 4) + ':' + Digits(t.month, 2) + ':' + Digits(t.day, 2);
}

std::string TimeText(const platform::LocalTime& t) {
    return Digits(t.hour, 2) + ':' + Digits(t.minute, 2) + ':' + Digits(t.second, 2);
}

// The name's bytes, with control characters escaped (see the header).
std::string NameText(std::u16string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : platform::Utf16ToUtf8(name)) {
        // The cast must come before the comparison: where char is signed, a UTF-8 byte such as
        // 0xC3 is negative, would count as below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Two hex digits, high half first: a line feed is 10, so 10 >> 4 gives "0" and 10 & 15
            // gives "A", written as \x0A.
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

std::string FileTypesText(const ScanParams& params) {
    // The setting is used as an offset into the text table, so a value outside 0 to 3 must be
    // stopped here or it would pick an unrelated text.
    if (params.fileTypes < 0 || params.fileTypes > 3) return "";
    std::string text(EnglishText(text_pair::kFileTypesFirst + params.fileTypes));
    // Type 3 is the user's own list, added as it was typed, for example " (exe, com)".
    if (params.fileTypes == 3) text += " (" + params.fileExtList + ")";
    return text;
}

std::string ActionText(std::int32_t action) {
    // The same guard as for file types, here for five texts, 0 to 4.
    if (action < 0 || action > 4) return "";
    return std::string(EnglishText(text_pair::kActionsFirst + action));
}

std::string_view ActionTag(std::int32_t actionState) {
    switch (actionState) {
    case OXA_ACTION_STATE_CURED:
        return " [CURED]";
    case OXA_ACTION_STATE_DELETED:
        return " [DELETED]";
    case OXA_ACTION_STATE_DELETE_AT_REBOOT:
        return " [REBOOT FOR DELETE]";
    default:
        // Other states add nothing, so the line ends with the detection name. The tags bring their
        // own leading blank for the same reason.
        return "";
    }
}

std::string ElapsedText(std::chrono::seconds elapsed) {
    const std::int64_t total = elapsed.count() < 0 ? 0 : elapsed.count();
    // Hours are not wrapped into days: 90061 seconds give 90061 / 3600 = 25 hours, 1501 % 60 = 1
    // minute and 1 second, "25:01:01".
    return Digits(total / 3600, 2) + ':' + Digits(total / 60 % 60, 2) + ':' + Digits(total % 60, 2);
}

std::string Count(std::uint64_t value) {
    return std::to_string(value);
}

} // namespace

std::string ReportFileName(std::string_view programFolder, const platform::LocalTime& t) {
    // Fixed widths from year down to second make the file names sort in the order of the scans.
    const std::string stamp = Digits(t.year, 4) + Digits(t.month, 2) + Digits(t.day, 2) + '_' +
                              Digits(t.hour, 2) + Digits(t.minute, 2) + Digits(t.second, 2);
    return platform::JoinPath(platform::JoinPath(programFolder, "Reports"),
                              "kvfscan" + stamp + ".txt");
}

std::vector<std::string> ReportHeaderLines(const ReportHeader& h) {
    const ScanParams& p = h.params;
    // The targets share one line, quoted so that blanks and commas inside a path stay readable:
    // Scan: "/", "/data/". Without targets the line is just the label.
    std::string targets = "Scan: ";
    for (std::size_t i = 0; i < h.targets.size(); ++i) {
        if (i > 0) targets += ", ";
        targets += '"' + NameText(h.targets[i]) + '"';
    }
    // Boot sectors, autorun records and files have fixed answers, taken from no setting. The
    // labels are padded so that the colons line up; a new row needs the same width.
    return {
        "Fendrel Free v1.0 report file",
        "Kernel version " + h.engineVersionText + ", base " + Count(h.recordCount) + " records",
        "Scanning options:",
        "  Checking boot sectors     : No",
        "  Checking memory           : " + YesNo(p.checkMemory),
        "  Checking autorun records  : No",
        "  Checking files            : Yes",
        "  File types                : " + FileTypesText(p),
        "  Check archives            : " + YesNo(p.checkArchives),
        "  Check mail bases          : " + YesNo(p.checkMailbases),
        "  Check installers          : " + YesNo(p.checkInstallers),
        "  Check other containers    : " + YesNo(p.checkContainers),
        "  Action for infected       : " + ActionText(p.actionForInfected),
        "  Delete infected archives  : " + YesNo(p.delArchives),
        "  Show clear files          : " + YesNo(p.showOk),
        "  Use Heuristic             : " + YesNo(p.useHeuristic),
        "  Use Extended bases        : " + YesNo(p.useExtBases),
        "Started " + DateText(h.started) + " at " + TimeText(h.started),
        "",
        targets,
        "",
    };
}

std::string ReportResultLine(std::u16string_view objectName, std::int32_t result,
                             std::u16string_view detectionName, std::int32_t actionState) {
    // A tab inside the name is escaped by NameText, so the first tab of a line is the one that
    // ends the name.
    std::string line = NameText(objectName) + '\t';
    // Handled before the switch, since its default would otherwise report a failed object as
    // infected. The early return also keeps action tags off error lines.
    if (result < 0) {
        line += " - Error !";
        if (!detectionName.empty()) line += ' ' + NameText(detectionName);
        return line;
    }
    switch (result) {
    case OXA_SCAN_CLEAN:
        return line + " - Ok";
    case OXA_SCAN_SUSPICIOUS:
        line += " - Suspicious " + NameText(detectionName);
        break;
    // Whatever is neither clean nor suspicious reads as infected, whatever its code.
    default:
        line += " - Infected " + NameText(detectionName);
        break;
    }
    line += ActionTag(actionState);
    return line;
}

std::vector<std::string> ReportInterruptionLines() {
    // The empty lines set the notice apart from the result rows above and from the footer below.
    return {"", " Scanning interrupted by user! ", ""};
}

std::vector<std::string> ReportFooterLines(const platform::LocalTime& finished,
                                           std::chrono::seconds elapsed,
                                           const ReportTotals& totals) {
    // The numbers are printed as handed in and nothing is summed here. Total objects can exceed
    // files plus processes, because items inside containers count as objects too.
    return {
        "",
        "          Finished:                 " + DateText(finished) + " at " + TimeText(finished),
        "          Elapsed time:             " + ElapsedText(elapsed),
        "          Files scanned:            " + Count(totals.files),
        "          Archives scanned:         " + Count(totals.archives),
        "          Processes scanned:        " + Count(totals.processes),
        "          Total objects scanned:    " + Count(totals.objects),
        "",
        "          Infected objects found:   " + Count(totals.infected),
        "          Suspicious objects found: " + Count(totals.suspicious),
        "          Deleted objects:          " + Count(totals.deleted),
        "          Cured objects:            " + Count(totals.cured),
    };
}

// The path is set before the body runs, and its parent is the Reports folder to create. No line is
// written yet.
ScanReport::ScanReport(std::string_view programFolder, const platform::LocalTime& started)
    : path_(ReportFileName(programFolder, started)) {
    (void)platform::CreateFolder(std::string(platform::ParentFolder(path_)));
}

// The builders' vectors are temporaries; the span stays valid because they live until the whole
// call has returned.
void ScanReport::WriteLines(std::span<const std::string> lines) const {
    for (const auto& line : lines)
        AppendLineToFile(path_, line);
}

void ScanReport::WriteHeader(const ReportHeader& header) const {
    WriteLines(ReportHeaderLines(header));
}

// Appends while the scan is running, so a scan that is cut short leaves the rows written up to
// then.
void ScanReport::WriteResult(std::u16string_view objectName, std::int32_t result,
                             std::u16string_view detectionName, std::int32_t actionState) const {
    AppendLineToFile(path_, ReportResultLine(objectName, result, detectionName, actionState));
}

void ScanReport::WriteInterruption() const {
    WriteLines(ReportInterruptionLines());
}

// Comes last, after the interruption notice if the scan was stopped, since lines are only
// appended.
void ScanReport::WriteFooter(const platform::LocalTime& finished, std::chrono::seconds elapsed,
                             const ReportTotals& totals) const {
    WriteLines(ReportFooterLines(finished, elapsed, totals));
}

} // namespace oxa::gui
