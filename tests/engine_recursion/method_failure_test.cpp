// A scan method that throws on a container item: the item is reported as not scanned, the
// walk goes on with the next item, its file is removed, and the container keeps its result.
#include "recursion_session.h"
#include "scanners.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace oxa::engine::test {
namespace {

namespace fs = std::filesystem;

// Items have a display name; the object of the request has none.
bool OnItems(const ScanContext&, const TScanObject& object, const TScanWork&) {
    return object.DisplayName[0] != u'\0';
}

void Throws(const ScanContext&, TScanObject&, TScanWork&) {
    throw std::runtime_error("a method failed");
}

// The engine's table with a method that throws on items after the engine's own.
class ThrowingTable {
  public:
    ThrowingTable() {
        const ScanMethods& engine = EngineScanMethods();
        table_.assign(engine.dispatch.begin(), engine.dispatch.end());
        table_.push_back({"throws on items", OnItems, Throws});
        methods_ = {table_, engine.registry};
    }
    const ScanMethods& methods() const { return methods_; }

  private:
    std::vector<ScanMethod> table_;
    ScanMethods methods_;
};

TEST(MethodFailure, AnItemWhoseScanThrowsIsReportedNotScannedAndTheWalkGoesOn) {
    Items() = {};
    Scratch scratch;
    const std::string bases = scratch.path() + "/BASES/";
    fs::create_directories(bases);
    scratch.File("a.txt", "first item\n");
    scratch.File("b.txt", "second item\n");
    scratch.Run({"tar", "cf", "two.tar", "a.txt", "b.txt"});
    const ThrowingTable table;

    Session session(DistFolder(), bases);
    const ScanOutcome outcome = session.Scan(scratch.path() + "/two.tar", EveryContainer(true),
                                             OXA_ACTION_CHECK, &table.methods());
    EXPECT_EQ(outcome.code, OXA_SCAN_CLEAN); // the container itself was scanned whole
    ASSERT_EQ(Items().reports.size(), 2u);
    for (const auto& report : Items().reports) {
        EXPECT_EQ(report.result, OXA_ITEM_NOT_SCANNED) << report.name;
        EXPECT_EQ(report.virus, "not scanned: the scan failed") << report.name;
    }
    EXPECT_TRUE(Items().reports[1].name.ends_with("b.txt")) << Items().reports[1].name;
    EXPECT_TRUE(TempFolderFiles().empty());
}

} // namespace
} // namespace oxa::engine::test
