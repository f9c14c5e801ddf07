// The OLE2 scan and the self-containment guard over the test unpacker's text families
// (test_unpacker.cpp), in a private product folder.
#include "recursion_session.h"
#include "handle_table.h"
#include "scan_context.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace oxa::engine {

// Stands in for the macro matcher until it is linked in (the matcher's own definition wins
// over this weak one): a macro record "OXATESTMACRO" named Macro/Test.Oxa. The same record
// is compiled into the test bases for the real matcher.
__attribute__((weak)) void FScanMacro(const ScanContext& context, TScanObject& object) {
    const TTextWork* block = context.TextBlock();
    if (block == nullptr) return;
    const std::string_view text(reinterpret_cast<const char*>(block->FlatText),
                                sizeof block->FlatText);
    if (text.find("OXATESTMACRO") == std::string_view::npos) return;
    object.Detection = 2;
    object.Curable = 1;
    std::memcpy(object.VirusName, "Macro/Test.Oxa", sizeof "Macro/Test.Oxa");
}

namespace test {
namespace {

namespace fs = std::filesystem;

class ProductCopy {
  public:
    ProductCopy() {
        for (const auto& entry : fs::directory_iterator(OXA_DIST_DIR)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".so" || extension == ".avl"))
                fs::copy_file(entry.path(),
                              folder_.path() + "/" + entry.path().filename().string());
        }
        fs::copy_file(OXA_TEST_UNPACKER, folder_.path() + "/oxaunp1.so",
                      fs::copy_options::overwrite_existing);
        fs::create_directory(bases());
        std::ofstream(folder_.path() + "/macro.src") << "macro Macro/Test.Oxa OXATESTMACRO\n";
        folder_.Run({OXABASE_PATH, "compile", "macro.src", "-o", "BASES/macro.avb"});
    }
    std::string folder() const { return folder_.path() + "/"; }
    std::string bases() const { return folder_.path() + "/BASES/"; }

  private:
    Scratch folder_;
};

// The heads the test families and the object services recognise.
const std::string kDoc = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1OXADOC1\n";
const std::string kQuine = "PK\x03\x04OXAQUINE";

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class FamilyWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        Items() = {};
        session_.emplace(product_.folder(), product_.bases());
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& report : Items().reports)
            names.push_back(report.name);
        return names;
    }

    ProductCopy product_;
    Scratch scratch_;
    std::optional<Session> session_;
};

TEST_F(FamilyWalk, MacroTextIsNormalisedIntoTheHandlesTextWork) {
    const std::string doc =
        scratch_.File("plain.doc", kDoc + "MACRO Sub Document_Open()|  MsgBox 1|End Sub\n");
    const ScanOutcome outcome = session_->Scan(doc, EveryContainer(true));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    const TTextWork& text = *SlotInUse(session_->handle())->text;
    const std::string_view flat(reinterpret_cast<const char*>(text.FlatText),
                                static_cast<std::size_t>(records::GetFlatLength(text)));
    EXPECT_NE(flat.find("SUBDOCUMENT_OPEN()"), std::string_view::npos) << flat;
    EXPECT_EQ(records::GetLineCount(text), 3);
}

TEST_F(FamilyWalk, EmbeddedStreamsAreItemsAndAnUnopenableOneIsSkipped) {
    const std::string doc = scratch_.File(
        "streams.doc", kDoc + "ITEM first.bin one\nMISSING gone.bin\nFILEITEM third.bin three\n");
    const ScanOutcome outcome = session_->Scan(doc, EveryContainer(true));
    EXPECT_EQ(Names(),
              (std::vector<std::string>{doc + " <MSI> first.bin", doc + " <MSI> third.bin"}));
    EXPECT_EQ(outcome.result.ObjectsScanned, 3);
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(FamilyWalk, EmbeddedStreamsNeedTheirOptionBit) {
    const std::string doc = scratch_.File("streams.doc", kDoc + "ITEM first.bin one\n");
    TScanOptions options = EveryContainer(true);
    options.ContainerTypes &= ~OXA_CONTAINER_OLE2_ITEMS;
    session_->Scan(doc, options);
    EXPECT_TRUE(Items().reports.empty());
}

TEST_F(FamilyWalk, MacroDetectionIsReportedOnTheDocumentAndItsStreamsAreNotWalked) {
    const std::string doc = scratch_.File(
        "infected.doc", kDoc + "MACRO Sub OxaTestMacro|End Sub\nITEM first.bin one\n");
    const ScanOutcome outcome = session_->Scan(doc, EveryContainer(true));
    EXPECT_EQ(outcome.code, OXA_SCAN_INFECTED);
    EXPECT_EQ(outcome.name, "Macro/Test.Oxa");
    EXPECT_EQ(outcome.result.CureState, OXA_CURE_AVAILABLE);
    EXPECT_TRUE(Items().reports.empty());
    EXPECT_NE(Contents(doc).find("MACRO"), std::string::npos); // a check changes nothing
}

struct CureCase {
    const char* label;
    const char* extraLine;
    bool cured;
    bool macrosGone;
};

class MacroCure : public FamilyWalk, public ::testing::WithParamInterface<CureCase> {};

TEST_P(MacroCure, CuredOnlyWhenTheClearedDocumentNoLongerMatches) {
    const CureCase& c = GetParam();
    const std::string doc = scratch_.File(
        "infected.doc", std::string(kDoc + "MACRO Sub OxaTestMacro|End Sub\n") + c.extraLine);
    const ScanOutcome outcome = session_->Scan(doc, EveryContainer(true), OXA_ACTION_CURE);
    EXPECT_EQ(outcome.code, OXA_SCAN_INFECTED);
    EXPECT_EQ(outcome.result.ActionState, c.cured ? OXA_ACTION_STATE_CURED : OXA_ACTION_STATE_NONE);
    EXPECT_EQ(Contents(doc).find("MACRO") == std::string::npos, c.macrosGone);
}

INSTANTIATE_TEST_SUITE_P(Answers, MacroCure,
                         ::testing::Values(CureCase{"Cleared", "", true, true},
                                           CureCase{"ClearAnswersZeroButMacrosStay", "STUBBORN\n",
                                                    false, false},
                                           CureCase{"ClearFails", "CLEARFAILS\n", false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FamilyWalk, SelfContainingArchiveIsALoopBomb) {
    const std::string quine = scratch_.File("quine.zip", kQuine + " contains itself\n");
    const ScanOutcome outcome = session_->Scan(quine, EveryContainer(true));
    EXPECT_EQ(outcome.code, OXA_SCAN_SUSPICIOUS);
    EXPECT_EQ(outcome.name, "ARCH/LoopBomb");
    EXPECT_TRUE(Items().reports.empty());
    EXPECT_EQ(outcome.result.ObjectsScanned, 1);
    EXPECT_TRUE(TempFolderFiles().empty());
}

TEST_F(FamilyWalk, ArchiveThatGrowsAtEveryLevelEndsAtTheNestingBound) {
    const std::string quine = scratch_.File("growing.zip", kQuine + "+ grows at every level\n");
    const ScanOutcome outcome = session_->Scan(quine, EveryContainer(false));
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN);
    ASSERT_FALSE(Items().reports.empty());
    EXPECT_EQ(Items().reports.front().virus, "not scanned: nesting limit");
    EXPECT_EQ(outcome.result.ObjectsScanned, 17); // the file and one item per walk
    EXPECT_TRUE(TempFolderFiles().empty());
}

} // namespace
} // namespace test
} // namespace oxa::engine
