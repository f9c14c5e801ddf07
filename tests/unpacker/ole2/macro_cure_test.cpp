// The macro cure end to end: kvcmd /c from a copy of the product in build/dist, with one more
// base holding a macro record that matches the VBA document's module, removes the project
// through OLE_Clear, reports the document cured, and a new scan of the cured file finds
// nothing. A document that cannot be written stays as it was and is not reported cured.
#include "cfb_builder.h"
#include "macro_product.h"
#include "ole2/compound_file.h"
#include "support.h"
#include "vba_document.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace oxa::oletest {
namespace {

namespace fs = std::filesystem;
namespace cfb = oxa::unp::cfb;

constexpr const char* kClamDoc = "/usr/share/clamav-testfiles/clam.ole.doc";

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The size of every stream named `name` in the document (-1 when it cannot be opened).
std::int64_t StreamSize(const Bytes& document, std::u16string_view name) {
    auto input = unp::Input::FromMemory(document, 0);
    if (!input) return -1;
    auto file = cfb::CompoundFile::Open(*input);
    if (!file) return -1;
    for (const cfb::DirEntry& e : file->entries())
        if (e.name == name) return static_cast<std::int64_t>(e.size);
    return -1;
}

class MacroCure : public ::testing::Test {
  protected:
    void SetUp() override {
        product_.Make();
        tree_ = product_.tree();
    }
    std::string Kvcmd(const std::vector<std::string>& args) const { return product_.Kvcmd(args); }

    const MacroProduct product_{"Macro/Cure.Oxa", std::string(kVbaMarker)};
    std::string tree_;
};

TEST_F(MacroCure, KvcmdCuresTheVbaDocumentAndTheCuredFileNoLongerDetects) {
    const Bytes original = Build(VbaDocument({.modulePadding = 5000})).bytes;
    const std::string path = tree_ + "/vba.doc";
    WriteBytes(path, original);
    const Bytes clam = unptest::ReadAll(kClamDoc);
    if (!clam.empty()) WriteBytes(tree_ + "/clam.ole.doc", clam);

    const std::string scanned = Kvcmd({path});
    ASSERT_NE(scanned.find("vba.doc - Infected Macro/Cure.Oxa"), std::string::npos) << scanned;

    // /f: every file of the folder, not only programs.
    const std::string cured = Kvcmd({tree_, "/f", "/c"});
    EXPECT_NE(cured.find("vba.doc - Infected Macro/Cure.Oxa [CURED]"), std::string::npos) << cured;
    EXPECT_EQ(cured.find("clam.ole.doc - Infected"), std::string::npos) << cured;
    const Bytes after = unptest::ReadAll(path);
    EXPECT_EQ(after.size(), original.size());
    EXPECT_GT(StreamSize(original, u"Module1"), 0);
    EXPECT_EQ(StreamSize(after, u"Module1"), 0);
    EXPECT_EQ(StreamSize(after, u"WordDocument"), StreamSize(original, u"WordDocument"));
    if (!clam.empty()) {
        EXPECT_EQ(unptest::ReadAll(tree_ + "/clam.ole.doc"), clam);
    }

    const std::string again = Kvcmd({tree_, "/f"});
    EXPECT_EQ(again.find(" - Infected"), std::string::npos) << again;
    EXPECT_NE(again.find("Files scaned:            " + std::to_string(clam.empty() ? 1 : 2)),
              std::string::npos)
        << again;
}

TEST_F(MacroCure, ReadOnlyDocumentIsNotReportedCuredAndStaysAsItWas) {
    const Bytes original = Build(VbaDocument()).bytes;
    const std::string path = tree_ + "/locked.doc";
    WriteBytes(path, original);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string out = Kvcmd({path, "/c"});
    EXPECT_NE(out.find("locked.doc - Infected Macro/Cure.Oxa"), std::string::npos) << out;
    EXPECT_EQ(out.find("[CURED]"), std::string::npos) << out;
    EXPECT_EQ(unptest::ReadAll(path), original);
}

} // namespace
} // namespace oxa::oletest
