/*
 * Checks the text report of a scan, from its file name to the last line of its footer. Fixed clock
 * times and made-up rows make the output predictable, so one test writes a whole report into a
 * scratch folder and compares it line by line, while others call the functions that build single
 * parts and look at their lines directly. Lines land in the file in the order of the calls:
 * header, results, a note if the scan was stopped, footer.
 */
#include "core/scan_report.h"
#include "oxa/engine.h"
#include "oxa/test/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::gui {
namespace {

using namespace std::chrono_literals;
using oxa::test::ScratchFolder;

std::vector<std::string> ReadLines(const std::string& path) {
    // Binary mode keeps the line ends as they were written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Only CR LF ends a line. A bare LF stays inside its line and a last line without CR LF gets a
    // marker, so either makes the comparison fail. Text that ends in CR LF gives no extra empty
    // line.
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

const platform::LocalTime kStart{2008, 6, 19, 22, 5, 7, 0};
const platform::LocalTime kEnd{2008, 6, 20, 1, 2, 3, 0};

ReportHeader SampleHeader() {
    ReportHeader header;
    header.engineVersionText = "4.0.2.31";
    header.recordCount = 3'000'000'000u; // past the signed 32-bit range
    header.params = DefaultScanParams();
    header.params.fileTypes = 3;
    header.params.checkMemory = false;
    header.started = kStart;
    // The second target holds a blank, which is why the report puts each target in quotes.
    header.targets = {u"/home/me", u"/srv/share dir"};
    return header;
}

TEST(ScanReport, FileNameFromTheStartTime) {
    // The name carries the start time down to the second; the 999 milliseconds below are dropped,
    // not rounded up. A closing slash on the program folder makes no difference to the path.
    EXPECT_EQ(ReportFileName("/opt/oxa", kStart), "/opt/oxa/Reports/kvfscan20080619_220507.txt");
    EXPECT_EQ(ReportFileName("/opt/oxa/", platform::LocalTime{2026, 1, 2, 3, 4, 5, 999}),
              "/opt/oxa/Reports/kvfscan20260102_030405.txt");
}

// A stopped scan of two targets with the user's list, written to disk and compared line
// by line.
TEST(ScanReport, WholeReportForAFixedClockAndRows) {
    ScratchFolder program{"gui-report"};
    const ScanReport report(program.path(), kStart);
    report.WriteHeader(SampleHeader());
    report.WriteResult(u"/home/me/a.exe", OXA_SCAN_CLEAN, u"", OXA_ACTION_STATE_NONE);
    report.WriteResult(u"/home/me/b.exe", OXA_SCAN_INFECTED, u"EICAR-Test-File",
                       OXA_ACTION_STATE_DELETE_AT_REBOOT);
    report.WriteResult(u"/home/me/c.zip/d.js", OXA_SCAN_SUSPICIOUS, u"Heur.Script", 1);
    report.WriteResult(u"/home/me/e.doc", OXA_SCAN_INFECTED, u"Macro.X", OXA_ACTION_STATE_CURED);
    // This negative result prints as an error, and the text that is a detection name in other rows
    // becomes the reason.
    report.WriteResult(u"/home/me/f.7z", -3, u"enciphered", OXA_ACTION_STATE_NONE);
    report.WriteInterruption();
    // The elapsed time is the caller's, not the difference of the two clock times: 10976 seconds
    // print as 03:02:56, though 22:05:07 to 01:02:03 is only 02:56:56. The file and object counts
    // are past 32 bits and must not be cut off.
    report.WriteFooter(kEnd, 10'976s,
                       ReportTotals{4'294'967'296ull, 2, 3, 4'294'967'301ull, 2, 1, 0, 1});

    EXPECT_EQ(report.path(), program / "Reports/kvfscan20080619_220507.txt");
    const std::vector<std::string> expected = {
        "Fendrel Free v1.0 report file",
        "Kernel version 4.0.2.31, base 3000000000 records",
        "Scanning options:",
        "  Checking boot sectors     : No",
        "  Checking memory           : No",
        "  Checking autorun records  : No",
        "  Checking files            : Yes",
        "  File types                : Defined by user (exe, com, dll)",
        "  Check archives            : Yes",
        "  Check mail bases          : Yes",
        "  Check installers          : Yes",
        "  Check other containers    : Yes",
        "  Action for infected       : Dialogue of curing",
        "  Delete infected archives  : No",
        "  Show clear files          : No",
        "  Use Heuristic             : No",
        "  Use Extended bases        : No",
        "Started 2008:06:19 at 22:05:07",
        "",
        "Scan: \"/home/me\", \"/srv/share dir\"",
        "",
        "/home/me/a.exe\t - Ok",
        "/home/me/b.exe\t - Infected EICAR-Test-File [REBOOT FOR DELETE]",
        "/home/me/c.zip/d.js\t - Suspicious Heur.Script [CURED]",
        "/home/me/e.doc\t - Infected Macro.X [CURED]",
        "/home/me/f.7z\t - Error ! enciphered",
        "",
        " Scanning interrupted by user! ",
        "",
        "",
        "          Finished:                 2008:06:20 at 01:02:03",
        "          Elapsed time:             03:02:56",
        "          Files scanned:            4294967296",
        "          Archives scanned:         2",
        "          Processes scanned:        3",
        "          Total objects scanned:    4294967301",
        "",
        "          Infected objects found:   2",
        "          Suspicious objects found: 1",
        "          Deleted objects:          0",
        "          Cured objects:            1",
    };
    const auto lines = ReadLines(report.path());
    // Must stop the test on a mismatch, because the loop below uses one index for both vectors.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << i;
}

// The header's choice lines by setting, always from the English side of the text table.
TEST(ScanReport, HeaderChoices) {
    struct Case {
        std::int32_t fileTypes;
        std::int32_t action;
        const char* typesLine;
        const char* actionLine;
    };
    // The user's extension list appears in brackets only with type 3, although each row's header
    // carries it.
    const Case cases[] = {
        {0, 0, "All files", "Report only (skip)"},
        {1, 1, "Optimal set", "Dialogue of curing"},
        {2, 2, "System registered files", "Cure, skip incurable"},
        {3, 3, "Defined by user (exe, com, dll)", "Cure, delete incurable"},
        {1, 4, "Optimal set", "Delete all infected"},
        {9, 9, "", ""}, // a damaged setting gives an empty choice, not a crash
    };
    for (const auto& c : cases) {
        ReportHeader header = SampleHeader();
        header.params.fileTypes = c.fileTypes;
        header.params.actionForInfected = c.action;
        header.params.checkMemory = true;
        const auto lines = ReportHeaderLines(header);
        // The count includes the blank lines round the list of targets. The indexes below are
        // places in the same header as in the whole report above: 4 for memory, 7 for file types,
        // 12 for the action.
        ASSERT_EQ(lines.size(), 21u);
        EXPECT_EQ(lines[4], "  Checking memory           : Yes");
        EXPECT_EQ(lines[7], std::string("  File types                : ") + c.typesLine);
        EXPECT_EQ(lines[12], std::string("  Action for infected       : ") + c.actionLine);
    }
}

TEST(ScanReport, NamesCannotBreakLines) {
    // A file name holding a line break and a tab, and one that is not valid UTF-8 (the byte
    // 0xFF arrives as the escape U+DCFF).
    EXPECT_EQ(ReportResultLine(u"/x/a\nb\tc", OXA_SCAN_CLEAN, u"", 0), "/x/a\\x0Ab\\x09c\t - Ok");
    // The escape is turned back into its single byte, so the report holds the name's bytes as they
    // are on disk. Detection names are escaped like file names: the CR becomes \x0D.
    EXPECT_EQ(ReportResultLine(u"/x/\xDCFF.exe", OXA_SCAN_INFECTED, u"V\r", 0),
              "/x/\xFF.exe\t - Infected V\\x0D");
    EXPECT_EQ(ReportResultLine(u"/x/\u0436", OXA_SCAN_CLEAN, u"", 0), "/x/\xD0\xB6\t - Ok");
}

TEST(ScanReport, ElapsedTime) {
    struct Case {
        std::chrono::seconds elapsed;
        const char* text;
    };
    // A negative time counts as zero, and hours do not wrap at a day or at two digits: 360061
    // seconds are 100 hours, 1 minute and 1 second.
    for (const auto& c : {Case{0s, "00:00:00"}, Case{59s, "00:00:59"}, Case{3600s, "01:00:00"},
                          Case{-5s, "00:00:00"}, Case{360'000s + 61s, "100:01:01"}}) {
        // Index 2, because the footer starts with a blank line and the finishing time.
        EXPECT_EQ(ReportFooterLines(kEnd, c.elapsed, {})[2],
                  std::string("          Elapsed time:             ") + c.text);
    }
}

TEST(ScanReport, MissingFolderLosesLinesQuietly) {
    ScratchFolder program{"gui-report"};
    // A file where the Reports folder should be: the folder cannot be made, lines are lost.
    program.File("Reports", "");
    const ScanReport report(program.path(), kStart);
    report.WriteHeader(SampleHeader());
    report.WriteFooter(kEnd, 1s, {});
    // A path below a plain file counts as not found, so this gives false and does not throw.
    // Getting here also shows that neither write threw.
    EXPECT_FALSE(std::filesystem::exists(report.path()));
}

} // namespace
} // namespace oxa::gui
