// The registry check in process: records built field by field against the offline hives of
// make_hive.py and against a REGEDIT4 store. Each case names one record and whether it
// matches; the reports must be exactly the matching records, in table order.
#include "base_tables.h"
#include "oxa/platform/registry.h"
#include "registry_check.h"
#include "registry_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oxa::engine::regcheck {
namespace {

namespace platform = oxa::platform;
using platform::RegistryHive;

// Hive numbers are stored in the record as plain numbers: 3 is the local machine hive and 2 the
// current user's, while the cases use 0 and 6 as numbers that select no hive and so must never
// match.
constexpr std::uint8_t kHklm = 3;
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One record of the REG1 table as the source line would give it. An absent value name is a
// key-only record; an empty one is the default value.
struct RecordSpec {
    // The label becomes the record's detection name and is also the name expected in its report.
    // The default initialisers let a case name only the fields it needs; the rest describe a
    // key-only record in hive 3 that must not match.
    std::string label{};
    std::uint8_t hive = kHklm;
    std::string key{};
    std::optional<std::string> valueName{};
    // With kind 0 the value only has to exist, 1 compares text and 3 compares a number. The cases
    // expect 2 and 7 to match nothing, even when kind 2 carries the text that is stored.
    std::uint8_t dataKind = 0;
    std::optional<std::string> text{}; // kinds 1, 2; nullopt: the empty string (-1)
    std::uint32_t number = 0;          // kind 3
    // Only the expectation; it is not written to the table, so the check cannot be influenced by
    // it.
    bool matches = false;
};

// Turns a spec into one table row by putting its strings into the pools and storing their indices.
// The row is appended last, so rows stand in the order of the calls, which the order checks rely
// on.
void AddRecord(bases::BaseTables& tables, const RecordSpec& spec) {
    bases::RegRecord record;
    record.nameIndex = tables.AddName(spec.label);
    record.hive = spec.hive;
    record.keyIndex = tables.MutableRegKeys().Intern(spec.key);
    // Without a value name the remaining fields keep the defaults of RegRecord, and any data given
    // in the spec is left out.
    if (spec.valueName) {
        record.hasValue = 1;
        // The default value has hasValue set but the name index -1, which is what tells it apart
        // from a key-only record, where hasValue is not set here.
        record.valueNameIndex =
            spec.valueName->empty() ? -1 : tables.MutableRegValueNames().Intern(*spec.valueName);
        record.dataKind = spec.dataKind;
        // The meaning of data depends on the kind: a pool index for 1 and 2, with -1 for the empty
        // string, and the number itself for 3. For another kind, such as 7, it keeps its default.
        if (spec.dataKind == 1 || spec.dataKind == 2)
            record.data = spec.text ? tables.MutableRegData().Intern(*spec.text) : -1;
        else if (spec.dataKind == 3)
            record.data = static_cast<std::int32_t>(spec.number);
    }
    tables.MutableRegRecords().push_back(record);
}

// An owned copy of one match. The strings are copied while the callback runs, so comparing the
// reports later does not depend on how long the match's own pointers stay valid.
struct Report {
    std::int32_t hive;
    std::string key;
    std::optional<std::string> valueName;
    std::string name;
    // The optional takes part in the comparison, so a nil value name and an empty one count as
    // different reports.
    bool operator==(const Report&) const = default;
};

// Lets GoogleTest print readable reports when a comparison fails. It shows a missing value name as
// (nil), which keeps it apart from an empty name.
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << r.name << " hive=" << r.hive << " key=" << r.key
               << " value=" << (r.valueName ? *r.valueName : "(nil)");
}

// Runs the check and collects its callbacks in the order they arrive, without sorting or removing
// duplicates, so that a wrong order or a repeated report stays visible to the caller.
std::vector<Report> Check(const bases::BaseTables& tables, const platform::Registry& registry) {
    std::vector<Report> reports;
    CheckRegistryRecords(tables, registry, [&](const RegistryMatch& match) {
        reports.push_back(
            {match.hive, match.keyPath,
             match.valueName ? std::optional<std::string>(match.valueName) : std::nullopt,
             match.detectionName});
    });
    return reports;
}

// Builds the table from the cases and checks that exactly the matching ones are reported,
// in order, with the value name the callback must see.
void ExpectReports(const std::vector<RecordSpec>& cases, const platform::Registry& registry) {
    bases::BaseTables tables;
    std::vector<Report> expected;
    for (const auto& spec : cases) {
        // Every case goes into the table, also those that must not match; only the expected list
        // skips them. A record that matches by mistake therefore appears as an extra report.
        AddRecord(tables, spec);
        if (!spec.matches) continue;
        std::optional<std::string> name = spec.valueName;
        // The callback gets no name for the default value, so a spec with an empty name expects
        // nil, just like a key-only record. Only the label then tells the two reports apart.
        if (name && name->empty()) name.reset();
        // The key is expected in the spelling of the record, not in that of the hive:
        // Key/AnySpelling must come back with its own mix of upper and lower case.
        expected.push_back({spec.hive, spec.key, name, spec.label});
    }
    EXPECT_EQ(Check(tables, registry), expected);
}

std::string Kinds() {
    return "SOFTWARE\\Kinds";
}

// Generating the hives runs an external Python script, so it is done once for the suite and the
// folder is shared. Tests must only read it, since a change would reach the tests that run after
// it.
class HiveCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new platform::test::ScratchFolder();
        ASSERT_EQ(oxa::test::RunShell(std::string(OXA_PYTHON) + " " + OXA_MAKE_HIVE + " " +
                                      scratch_->path())
                      .status,
                  0);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    // Opens the shared folder anew on each call. A test passes the result as a temporary, which
    // lives until the full call to ExpectReports has ended.
    static platform::Registry Hives() {
        auto registry = platform::Registry::OpenWindowsHives(scratch_->path());
        EXPECT_TRUE(registry) << registry.error().message;
        return std::move(*registry);
    }
    // Static because the suite-level set-up and tear-down have no fixture object; it is valid only
    // between those two.
    static platform::test::ScratchFolder* scratch_;
};
platform::test::ScratchFolder* HiveCheck::scratch_ = nullptr;

// Key paths are compared ignoring case, and the hive number is part of the match. The Run key
// exists under both 2 and 3, so it matches for either, while the Kinds key must not be found under
// 2.
TEST_F(HiveCheck, KeyOnlyRecords) {
    ExpectReports(
        {
            {.label = "Key/Present", .key = kRun, .matches = true},
            {.label = "Key/AnySpelling",
             .key = "SOFTWARE\\microsoft\\WINDOWS\\currentversion\\run",
             .matches = true},
            {.label = "Key/Missing",
             .key = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"},
            {.label = "Key/Hive0", .hive = 0, .key = kRun},
            {.label = "Key/Hive6", .hive = 6, .key = kRun},
            {.label = "Key/OnlyInOtherHive", .hive = 2, .key = Kinds()},
            {.label = "Key/InBothHives", .hive = 2, .key = kRun, .matches = true},
        },
        Hives());
}

// Value names and text ignore case, but the whole text has to agree: C:\Windows alone does not
// match the stored path that begins with it. An empty value name reaches the key's default value,
// with or without a text to compare.
TEST_F(HiveCheck, RunValueAndDefaultValue) {
    ExpectReports(
        {
            {.label = "Run/Exists", .key = kRun, .valueName = "OxaTest", .matches = true},
            {.label = "Run/Text",
             .key = kRun,
             .valueName = "oxatest",
             .dataKind = 1,
             .text = "c:\\WINDOWS\\Evil.EXE",
             .matches = true},
            {.label = "Run/OtherText",
             .key = kRun,
             .valueName = "OxaTest",
             .dataKind = 1,
             .text = "C:\\Windows\\good.exe"},
            {.label = "Run/Prefix",
             .key = kRun,
             .valueName = "OxaTest",
             .dataKind = 1,
             .text = "C:\\Windows"},
            {.label = "Run/NeverMatchingKind",
             .key = kRun,
             .valueName = "OxaTest",
             .dataKind = 2,
             .text = "C:\\Windows\\evil.exe"},
            {.label = "Run/MissingValue", .key = kRun, .valueName = "Other"},
            {.label = "Run/Default",
             .key = kRun,
             .valueName = "",
             .dataKind = 1,
             .text = "RUN DEFAULT",
             .matches = true},
            {.label = "Run/DefaultExists", .key = kRun, .valueName = "", .matches = true},
            {.label = "Run/OtherKindNumber", .key = kRun, .valueName = "OxaTest", .dataKind = 7},
        },
        Hives());
}

// A comparison succeeds only if the stored type suits the kind. The Dword value 0xABCD is 43981 in
// decimal, yet the text "43981" does not match it. Expandable, binary and odd types can be matched
// by existence alone, even where the same text is given.
TEST_F(HiveCheck, EachDataKindAgainstEachStoredType) {
    ExpectReports(
        {
            {.label = "Dword/Equal",
             .key = Kinds(),
             .valueName = "Dword",
             .dataKind = 3,
             .number = 0xABCD,
             .matches = true},
            {.label = "Dword/Other",
             .key = Kinds(),
             .valueName = "Dword",
             .dataKind = 3,
             .number = 0xABCE},
            {.label = "Dword/AsText",
             .key = Kinds(),
             .valueName = "Dword",
             .dataKind = 1,
             .text = "43981"},
            {.label = "Sz/AsNumber", .key = Kinds(), .valueName = "Sz", .dataKind = 3, .number = 0},
            {.label = "Sz/Equal",
             .key = Kinds(),
             .valueName = "Sz",
             .dataKind = 1,
             .text = "hello",
             .matches = true},
            {.label = "Expand/SameText",
             .key = Kinds(),
             .valueName = "Expand",
             .dataKind = 1,
             .text = "%SystemRoot%\\x"},
            {.label = "Expand/Exists", .key = Kinds(), .valueName = "Expand", .matches = true},
            {.label = "Binary/Exists", .key = Kinds(), .valueName = "Binary", .matches = true},
            {.label = "Binary/AsNumber",
             .key = Kinds(),
             .valueName = "Binary",
             .dataKind = 3,
             .number = 0xFE030201},
            {.label = "Multi/AsText",
             .key = Kinds(),
             .valueName = "Multi",
             .dataKind = 1,
             .text = "one"},
            {.label = "Qword/AsNumber",
             .key = Kinds(),
             .valueName = "Qword",
             .dataKind = 3,
             .number = 0x55667788},
            {.label = "OddType/Exists", .key = Kinds(), .valueName = "OddType", .matches = true},
            // The stored text is converted to the ANSI code page and compared ignoring case
            // beyond ASCII.
            {.label = "Ansi/Folded",
             .key = Kinds(),
             .valueName = "Ansi",
             .dataKind = 1,
             .text = "CAF\xC9",
             .matches = true},
            {.label = "NoTerminator/Equal",
             .key = Kinds(),
             .valueName = "NoTerminator",
             .dataKind = 1,
             .text = "abc",
             .matches = true},
        },
        Hives());
}

// The limit counts the closing zero: 4,095 characters plus the zero fill 4,096 bytes exactly and
// match. Long/Cut shows that a longer string is not cut down to its first 4,095 characters, and
// Fits/Empty that an empty text does not match a string that was read.
TEST_F(HiveCheck, StringsAtTheBufferBound) {
    // "Long" is 4,096 characters without a terminator: it does not fit the 4,096-byte
    // buffer with its zero, reads as the empty string and so matches only an empty string.
    ExpectReports(
        {
            {.label = "Long/Whole",
             .key = Kinds(),
             .valueName = "Long",
             .dataKind = 1,
             .text = std::string(4096, 'x')},
            {.label = "Long/Cut",
             .key = Kinds(),
             .valueName = "Long",
             .dataKind = 1,
             .text = std::string(4095, 'x')},
            {.label = "Long/Empty",
             .key = Kinds(),
             .valueName = "Long",
             .dataKind = 1,
             .text = std::nullopt,
             .matches = true},
            {.label = "Fits/Whole",
             .key = Kinds(),
             .valueName = "Fits",
             .dataKind = 1,
             .text = std::string(4095, 'Y'),
             .matches = true},
            {.label = "Fits/Empty",
             .key = Kinds(),
             .valueName = "Fits",
             .dataKind = 1,
             .text = std::nullopt},
        },
        Hives());
}

// Order/A is in the table twice with identical content and must be reported twice; C before A and
// B shows that the reports are not sorted by name.
TEST_F(HiveCheck, EveryMatchingRecordReportedOncePerRecordInTableOrder) {
    ExpectReports(
        {
            {.label = "Order/C", .key = kRun, .matches = true},
            {.label = "Order/Missing", .key = "Nowhere"},
            {.label = "Order/A", .key = kRun, .valueName = "OxaTest", .matches = true},
            {.label = "Order/B", .key = kRun, .matches = true},
            {.label = "Order/A", .key = kRun, .valueName = "OxaTest", .matches = true},
        },
        Hives());
}

TEST_F(HiveCheck, RecordsPointingOutsideTheirPoolsAreSkipped) {
    bases::BaseTables tables;
    AddRecord(tables, {.label = "Bad/Key", .key = kRun});
    AddRecord(tables, {.label = "Bad/Value", .key = kRun, .valueName = "OxaTest"});
    AddRecord(
        tables,
        {.label = "Bad/Data", .key = kRun, .valueName = "OxaTest", .dataKind = 1, .text = "x"});
    AddRecord(tables, {.label = "Good", .key = kRun, .matches = true});
    // The indices are spoilt only after the records have been added properly, so each of the three
    // has one bad field. 99 lies past the end of pools that hold only a handful of strings.
    auto& records = tables.MutableRegRecords();
    records[0].keyIndex = 99;
    records[1].valueNameIndex = 99;
    records[2].data = 99;
    // Good is the last record, so its report also shows that the bad ones are passed over and do
    // not end the run.
    const auto reports = Check(tables, Hives());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].name, "Good");
}

// Maps each path to its text, so comparing two snapshots notices a file that was added, removed,
// renamed or changed. Subfolders are not descended into.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().string()] = platform::test::ReadText(entry.path().string());
    return contents;
}

// The program store: the check reads it and leaves its file exactly as it was.
TEST(StoreCheck, ReadsTheRegedit4StoreWithoutWritingIt) {
    platform::test::ScratchFolder scratch;
    const std::string folder = scratch.path() + "/store";
    {
        // The inner scope destroys the key and the store before the snapshot is taken, so the
        // writer is gone by the time the files are compared.
        auto store = platform::Registry::OpenTextStore(folder);
        ASSERT_TRUE(store) << store.error().message;
        auto key = store->CreateKey(RegistryHive::CurrentUser, u"Software\\Oxa Test");
        ASSERT_TRUE(key) << key.error().message;
        ASSERT_TRUE(key->SetString(u"Path", u"C:\\Oxa\\oxa.exe"));
        ASSERT_TRUE(key->SetDword(u"Count", 7));
        ASSERT_TRUE(key->SetString(u"", u"Default Text"));
    }
    const auto before = FolderContents(folder);
    // Without this, two empty snapshots would compare equal and the final check would prove
    // nothing.
    ASSERT_FALSE(before.empty());

    // A second open makes the check work on what was saved to the folder, not on the object that
    // wrote it.
    auto store = platform::Registry::OpenTextStore(folder);
    ASSERT_TRUE(store);
    ExpectReports(
        {
            {.label = "Store/Key", .hive = 2, .key = "software\\oxa test", .matches = true},
            {.label = "Store/Path",
             .hive = 2,
             .key = "Software\\Oxa Test",
             .valueName = "path",
             .dataKind = 1,
             .text = "c:\\oxa\\OXA.EXE",
             .matches = true},
            {.label = "Store/Count",
             .hive = 2,
             .key = "Software\\Oxa Test",
             .valueName = "Count",
             .dataKind = 3,
             .number = 7,
             .matches = true},
            {.label = "Store/Default",
             .hive = 2,
             .key = "Software\\Oxa Test",
             .valueName = "",
             .dataKind = 1,
             .text = "default text",
             .matches = true},
            {.label = "Store/OtherHive", .hive = 3, .key = "Software\\Oxa Test"},
        },
        *store);

    EXPECT_EQ(FolderContents(folder), before);
}

} // namespace
} // namespace oxa::engine::regcheck
