// The macro text end to end: documents built in the test are scanned by kvcmd from a copy of
// the product in build/dist with one more base holding a macro record, so the engine's OLE2
// scan matches what the OLE family's first item delivers.
#include "cfb_builder.h"
#include "macro_fixtures.h"
#include "macro_product.h"
#include "support.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::oletest {
namespace {

namespace fs = std::filesystem;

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
    void SetUp() override { product_.Make(); }
    std::string Document(const std::string& name, const Node& doc) const {
        return product_.scratch().File("tree/" + name, Build(doc).bytes);
    }
    std::string Scan(const std::string& path) const { return product_.Kvcmd({path}); }

    const MacroProduct product_{"Macro/Test.Oxa", "OXATESTMACRO"};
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
