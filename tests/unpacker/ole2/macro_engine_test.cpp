// The macro text end to end: documents built in the test are scanned by kvcmd from a copy of
// the product in build/dist with one more base holding a macro record, so the engine's OLE2
// scan matches what the OLE family's first item delivers.
#include "cfb_builder.h"
#include "macro_fixtures.h"
#include "support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::oletest {
namespace {

namespace fs = std::filesystem;
using unptest::Quote;
using unptest::Shell;

const std::string kVirusModule = "Attribute VB_Name = \"Module1\"\r\n"
                                 "Sub AutoOpen()\r\n"
                                 "    Shell \"OxaTestMacro\"\r\n"
                                 "End Sub\r\n";
const std::string kCleanModule = "Attribute VB_Name = \"Helpers\"\r\n"
                                 "Function Twice(x)\r\n"
                                 "    Twice = x * 2\r\n"
                                 "End Function\r\n";

std::string Noise(std::size_t size) {
    std::string s(size, '\0');
    unsigned x = 12345;
    for (char& c : s)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

class MacroEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        product_ = dir_ / "product";
        fs::create_directories(product_ + "/BASES");
        for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), product_ + "/" + entry.path().filename().string());
        for (const auto& entry : fs::directory_iterator(std::string(OXA_DIST_DIR) + "/BASES"))
            fs::copy_file(entry.path(), product_ + "/BASES/" + entry.path().filename().string());
        std::ofstream(dir_ / "macro.src") << "macro Macro/Test.Oxa OXATESTMACRO\n";
        const auto compiled =
            Shell(std::string(OXABASE_PATH) + " compile " + Quote(dir_ / "macro.src") + " -o " +
                  Quote(product_ + "/BASES/macro.avb") + " 2>&1");
        ASSERT_EQ(compiled.status, 0) << compiled.output;
        fs::create_directories(dir_ / "tree");
    }
    std::string Document(const std::string& name, const Node& doc) const {
        const std::string path = dir_ / ("tree/" + name);
        const Bytes bytes = Build(doc).bytes;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string Scan(const std::string& path) const {
        return Shell("OXA_REGISTRY_ROOT=" + Quote(dir_ / "data") +
                     " OXA_TMP=" + Quote(dir_.path()) + " " + Quote(product_ + "/kvcmd") + " " +
                     Quote(path) + " </dev/null 2>&1")
            .output;
    }

    unptest::ScratchDir dir_;
    std::string product_;
};

TEST_F(MacroEngine, VbaMacroRecordIsDetectedThroughKvcmd) {
    struct Case {
        const char* name;
        Node doc;
        bool infected;
    };
    const Case cases[] = {
        {"vba.doc", VbaDocument({{"Helpers", kCleanModule}, {"Module1", kVirusModule}}), true},
        // A Word 97 FIB pointing where Word 6 kept its command table at a fake table.
        {"decoy97.doc",
         VbaDocument({{"Module1", kVirusModule}}, Word97DocumentStream({{"decoy text", 0}})), true},
        // The virus behind a stored chunk (incompressible bytes in a comment).
        {"stored.doc", VbaDocument({{"Module1", "' " + Noise(8192) + "\r\n" + kVirusModule}}),
         true},
        {"clean.doc", VbaDocument({{"Helpers", kCleanModule}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Document(c.name, c.doc);
        const std::string out = Scan(path);
        EXPECT_EQ(out.find(path + " - Infected Macro/Test.Oxa") != std::string::npos, c.infected)
            << out;
        EXPECT_NE(out.find("Files scaned:            1"), std::string::npos) << out;
    }
}

} // namespace
} // namespace oxa::oletest
