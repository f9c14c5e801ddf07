// Through the product: bases compiled by oxabase into a bases folder, the engine driven by
// oxaprobe. The checksum names are listed, a checksum record built from a file detects that
// file (and not a changed copy), and a script and its encoded form are detected.
#include "oxa/platform/process_run.h"
#include "oxa/test/scratch_folder.h"
#include "script_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace oxa::engine::textscan::testing {
namespace {

class Product : public ::testing::Test {
  protected:
    void SetUp() override { scratch_.Folder("BASES"); }

    std::string Path(const std::string& name) const { return scratch_ / name; }
    void Write(const std::string& name, const std::string& bytes) const {
        scratch_.File(name, bytes);
    }
    // Compiles `source` (file= paths relative to the test folder) into BASES/NAME.avb.
    void Base(const std::string& name, const std::string& source) const {
        Write(name + ".src", source);
        const auto run = platform::RunProgram(
            {OXABASE_PATH, "compile", Path(name + ".src"), "-o", Path("BASES/" + name + ".avb")});
        ASSERT_TRUE(run && run->exitCode == 0) << (run ? run->out : "oxabase did not run");
    }
    std::vector<std::string> Probe(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{OXAPROBE_PATH, "--dist", OXA_DIST_DIR, "--bases",
                                      Path("BASES")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto run = platform::RunProgram(argv);
        std::vector<std::string> lines;
        if (!run) return lines;
        std::istringstream out(run->out);
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }
    // The virus name oxaprobe reports for one file ("" when clean).
    std::string Detected(const std::string& name) const {
        const auto lines = Probe({"scan", Path(name)});
        for (const std::string& line : lines) {
            if (line.rfind("code=2 ", 0) != 0) continue;
            const auto at = line.find(" name=");
            const auto end = line.find(" file=");
            return line.substr(at + 6, end - at - 6);
        }
        return "";
    }

    oxa::test::ScratchFolder scratch_{"textscan-e2e"};
};

std::string RandomData(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    bytes[0] = '\0'; // neither an executable header nor text
    return bytes;
}

TEST_F(Product, VirusListHasTheChecksumNames) {
    Base("sums", "checksum Delf win32 family=2 check1=0x123456F1 check2=0xABCD565A\n"
                 "checksum Other nowin family=125 check1=0x00000ABC check2=1\n");
    const auto lines = Probe({"virlist"});
    for (const char* name : {"name=Win32/Trojan.Delf.$00AB", "name=Win32/Trojan.Delf.$0ABC",
                             "name=Script/StandIn.ScrSample1"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name;
}

TEST_F(Product, ChecksumRecordFromAFileDetectsThatFile) {
    const std::string data = RandomData(70000, 3);
    Write("sample.bin", data);
    std::string changed = data;
    changed[40000] ^= 0x20;
    Write("changed.bin", changed);
    Base("sums", "checksum Sample nowin family=2 file=sample.bin\n");
    const std::string name = Detected("sample.bin");
    EXPECT_EQ(name.substr(0, 21), "Win32/Trojan.Sample.$");
    EXPECT_EQ(name.size(), 25u);
    EXPECT_EQ(Detected("changed.bin"), "");
}

// An encoded block inside a page of plain text, as scripts stand on the web.
std::string InPage(const std::string& encoded) {
    std::string page = "<html><body>\r\n";
    for (int i = 0; i < 60; ++i)
        page += "<p>Plain paragraph text of the page, line " + std::to_string(i) + ".</p>\r\n";
    return page + "<script language=\"VBScript.Encode\">" + encoded + "</script></body></html>";
}

TEST_F(Product, ScriptAndItsEncodedFormAreDetected) {
    const std::string script = "Set s = CreateObject(\"WScript.Shell\")\r\n"
                               "s.Run \"notepad\", 1\r\n";
    Base("scripts", "script Script/Test.Runner SETS=CREATEOBJECT(\"WSCRIPT.SHELL\") "
                    "S.RUN\"NOTEPAD\",1\n");
    Write("plain.vbs", script);
    Write("encoded.htm", InPage(EncodeBlock(script)));
    Write("encoded.vbe", EncodeBlock(script)); // standalone: its DEL bytes are ordinary text
    Write("clean.vbs", "MsgBox \"hello\"\r\n");
    EXPECT_EQ(Detected("plain.vbs"), "Script/Test.Runner");
    EXPECT_EQ(Detected("encoded.htm"), "Script/Test.Runner");
    EXPECT_EQ(Detected("encoded.vbe"), "Script/Test.Runner");
    EXPECT_EQ(Detected("clean.vbs"), "");
}

TEST_F(Product, ScriptBaseLibraryMarkers) {
    Write("marked.vbs", "' OxaScr sample two\r\nWScript.Echo 1\r\n");
    Write("encoded.htm", InPage(EncodeBlock("' oxascr sample one\r\n")));
    EXPECT_EQ(Detected("marked.vbs"), "Script/StandIn.ScrSample2");
    EXPECT_EQ(Detected("encoded.htm"), "Script/StandIn.ScrSample1");
}

} // namespace
} // namespace oxa::engine::textscan::testing
