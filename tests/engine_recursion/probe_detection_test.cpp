// Detections inside containers, end to end: oxaprobe scans with every container option over
// the product's default bases (EICAR and the ClamAV test executable), and the item callback
// lines carry the inner detections.
#include "oxa/platform/process_run.h"
#include "recursion_session.h"

#include <gtest/gtest.h>
#include <sstream>

namespace oxa::engine::test {
namespace {

const std::string kTestFiles = "/usr/share/clamav-testfiles/";

std::vector<std::string> Probe(const std::string& file) {
    auto output = platform::RunProgram({OXAPROBE_PATH, "scan", file});
    std::vector<std::string> lines;
    if (!output || output->exitCode != 0) return lines;
    std::istringstream in(output->out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

TEST(ProbeDetection, SignatureInTheInnermostFileOfAThreeLevelNest) {
    Scratch scratch;
    // The EICAR test file, assembled here so that no file of the tree holds it whole.
    scratch.File("eicar.com", std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") +
                                  "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*");
    scratch.Run({"tar", "cf", "inner.tar", "eicar.com"});
    scratch.Run({"gzip", "-k", "inner.tar"});
    scratch.Run({"7z", "a", "-bd", "outer.7z", "inner.tar.gz"});
    const std::string outer = scratch.path() + "/outer.7z";
    const auto lines = Probe(outer);
    EXPECT_TRUE(HasLine(lines, "item name=" + outer +
                                   "inner.tar.gzinner.tareicar.com code=2 virus=EICAR-Test-File"))
        << ::testing::PrintToString(lines);
    // The container itself stays clean: inner detections reach the client through items.
    EXPECT_TRUE(HasLine(lines, "code=0 objects=4 cure=0 action=0 container=1 name= file=" + outer))
        << ::testing::PrintToString(lines);
}

struct SampleCase {
    const char* file;
    const char* item;
};

class ClamSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(ClamSamples, TestExecutableInsideIsDetected) {
    const std::string path = kTestFiles + GetParam().file;
    const auto lines = Probe(path);
    EXPECT_TRUE(HasLine(lines, "item name=" + path + GetParam().item +
                                   " code=2 virus=Win32/ClamAV-Test-File"))
        << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Samples, ClamSamples,
                         ::testing::Values(SampleCase{"clam.7z", "clam.exe"},
                                           SampleCase{"clam-nsis.exe", "clam.exe"},
                                           SampleCase{"clam.cab", "clam.exe"},
                                           SampleCase{"clam.chm", "/clam.exe.txt"}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(ProbeDetection, ExecutableAppendedToAnExecutableIsDetected) {
    Scratch scratch;
    // A clean host: the test executable with the DOS stub code the record matches changed;
    // it stays a valid PE image. The real test executable follows it.
    scratch.Run({"sh", "-c",
                 "cp " + kTestFiles +
                     "clam.exe host.exe && chmod u+w host.exe && "
                     "printf '\\377\\377\\377\\377' | dd of=host.exe bs=1 seek=64 conv=notrunc && "
                     "cat host.exe " +
                     kTestFiles + "clam.exe > double.exe"});
    const std::string path = scratch.path() + "/double.exe";
    const auto lines = Probe(path);
    EXPECT_TRUE(HasLine(lines, "item name=" + path + " code=2 virus=Win32/ClamAV-Test-File"))
        << ::testing::PrintToString(lines);
}

} // namespace
} // namespace oxa::engine::test
