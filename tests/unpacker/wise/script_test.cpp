// The installation script's recognition (whole and split into pieces at every position) and
// the naming of files from its records.
#include "installer_writer.h"
#include "wise/script.h"

#include <gtest/gtest.h>

namespace oxa::wisetest {
namespace {

namespace wise = oxa::unp::wise;

TEST(WiseScript, IsRecognisedByAVariableBeforeABackslash) {
    const std::string far = "%" + std::string(62, 'x') + "%\\"; // the '%' 63 bytes before
    const std::string tooFar = "%" + std::string(63, 'x') + "%\\";
    const struct {
        std::string text;
        bool script;
    } cases[] = {
        {"copy to %MAINDIR%\\readme.txt", true},
        {"%%\\", true},    // a '%' right before: its follower is '%', not '\'
        {"%\\", false},    // no other '%'
        {"%\\%\\", false}, // each '%' before is followed by '\'
        {far, true},
        {tooFar, false},
        {"%A%\\", true},
        {"%A%", false},
        {"plain text", false},
    };
    for (const auto& c : cases) {
        const Bytes bytes = ToBytes(c.text);
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            wise::ScriptDetector d;
            d.Feed(std::span(bytes).first(cut));
            d.Feed(std::span(bytes).subspan(cut));
            EXPECT_EQ(d.found(), c.script) << c.text << " cut at " << cut;
        }
    }
}

TEST(WiseScript, NamesComeFromTheRecordOfTheFilesStartAndEnd) {
    // Records hold offsets less a base of 1000: (10, 50), (50, 95), (95, 100). The sizes
    // differ: the base is taken from the last record of the file's size.
    const Bytes script = MakeScript({{10, 50, "%MAINDIR%\\a.txt"},
                                     {50, 95, "%MAINDIR%\\b.txt"},
                                     {95, 100, "C:\\no_variable.txt"}});
    const struct {
        std::int64_t start;
        std::int64_t end;
        std::optional<std::string> name;
    } cases[] = {
        {1010, 1050, "%MAINDIR%\\a.txt"},
        {1050, 1095, "%MAINDIR%\\b.txt"},
        {1095, 1100, std::nullopt}, // the name has no variable
        {1010, 1051, std::nullopt}, // no record of that size
    };
    for (const auto& c : cases) {
        unp::Budget budget;
        EXPECT_EQ(wise::NameFromScript(bytes::ByteView(script), c.start, c.end, budget), c.name)
            << c.start;
    }
}

TEST(WiseScript, AStoppedBudgetEndsTheRecordScan) {
    Bytes script = MakeScript({{10, 50, "%MAINDIR%\\a.txt"}});
    script.resize(script.size() + (1u << 20), std::byte{0x7E});
    std::atomic<bool> stop{true};
    unp::BudgetLimits limits;
    limits.stop = &stop;
    unp::Budget budget(limits);
    EXPECT_EQ(wise::NameFromScript(bytes::ByteView(script), 1010, 1050, budget), std::nullopt);
    EXPECT_FALSE(budget.ok());
}

} // namespace
} // namespace oxa::wisetest
