// The offline hive view over fixtures written by make_hive.py (and cross-checked with
// hivexget): the Run key, each data kind, CurrentControlSet, the merged classes root, the
// users and current-config roots, an installation's folder layout, and hostile hives.
#include "../../platform/src/registry_hivex.h"
#include "oxa/platform/registry.h"
#include "registry_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>

namespace oxa::platform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Utf16Le;

constexpr std::u16string_view kRun = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Has to match the SID that make_hive.py writes into ProfileList, since the Users checks look the
// profile up by this name.
constexpr std::u16string_view kUserSid = u"S-1-5-21-1-2-3-1001";

// The hives are generated once for the suite, and the tests share them under "flat". Tests that
// need another layout or damaged data work in folders of their own beside it, so "flat" stays
// unchanged and the order of the tests doesn't matter.
class HiveTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new test::ScratchFolder();
        // A failing script stops the set-up here, so missing fixtures show up as a set-up failure.
        ASSERT_EQ(oxa::test::RunShell(std::string(OXA_PYTHON) + " " + OXA_MAKE_HIVE + " " + Flat())
                      .status,
                  0);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        // Cleared so that no pointer to the deleted folder remains; SetUpTestSuite makes a new one
        // if the suite runs again.
        scratch_ = nullptr;
    }
    static std::string Flat() { return scratch_->path() + "/flat"; }
    static std::string Fixture(std::string_view name) { return Flat() + "/" + std::string(name); }

    static Registry OpenFlat() {
        auto registry = Registry::OpenWindowsHives(Flat());
        EXPECT_TRUE(registry) << registry.error().message;
        return std::move(*registry);
    }
    static RegistryKey Key(const Registry& registry, RegistryHive hive, std::u16string_view path) {
        auto key = registry.OpenKey(hive, path);
        // The path is narrowed character by character for the message, which works because the
        // paths passed in here are plain ASCII.
        EXPECT_TRUE(key) << std::string(path.begin(), path.end()) << ": " << key.error().message;
        return std::move(*key);
    }

    static test::ScratchFolder* scratch_;
};
test::ScratchFolder* HiveTest::scratch_ = nullptr;

TEST_F(HiveTest, FixturesReadBackWithHivexTools) {
    // Reads the fixtures with a separate tool first. If this test passes and a later one fails,
    // the fault lies in the hive view and not in the generated files.
    EXPECT_EQ(oxa::test::RunShell("hivexget " + Fixture("SOFTWARE") +
                                  " 'Microsoft\\Windows\\CurrentVersion\\Run' OxaTest")
                  .output,
              "C:\\Windows\\evil.exe\n");
    EXPECT_EQ(oxa::test::RunShell("hivexget " + Fixture("SYSTEM") + " Select Current").output,
              "2\n");
    EXPECT_EQ(
        oxa::test::RunShell("hivexget " + Fixture("SYSTEM") + " 'ControlSet001\\Services\\X' Start")
            .output,
        "1\n");
    // 43981 is 0xABCD, the same number EachDataKind expects from ReadDword.
    EXPECT_EQ(oxa::test::RunShell("hivexget " + Fixture("SOFTWARE") + " Kinds Dword").output,
              "43981\n");
    EXPECT_EQ(oxa::test::RunShell("hivexget " + Fixture("NTUSER.DAT") +
                                  " 'Software\\Microsoft\\Windows\\CurrentVersion\\Run' UserRun")
                  .output,
              "user.exe\n");
}

TEST_F(HiveTest, RunKeyValuesAndDefaultValue) {
    Registry registry = OpenFlat();
    EXPECT_FALSE(registry.writable());
    RegistryKey run = Key(registry, RegistryHive::LocalMachine, kRun);
    EXPECT_EQ(run.ReadString(u"OxaTest"), u"C:\\Windows\\evil.exe");
    // ReadValue hands back the stored bytes, terminator included, whereas ReadString gives the
    // text without it. The lower-case name shows that value names are matched without regard to
    // case.
    EXPECT_EQ(run.ReadValue(u"oxatest")->data, Utf16Le(u"C:\\Windows\\evil.exe"))
        << "raw UTF-16LE with terminator";
    // An empty name stands for the key's default value.
    EXPECT_EQ(run.ReadString(u""), u"run default");
    auto values = run.Values();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    EXPECT_EQ((*values)[0].name, u"OxaTest");
    EXPECT_EQ((*values)[0].type, regtype::Sz);
    // The default value is listed like the others, under its empty name.
    EXPECT_EQ((*values)[1].name, u"");
    // Case-insensitive all the way down, and the key is found by any spelling.
    EXPECT_TRUE(registry.OpenKey(RegistryHive::LocalMachine,
                                 u"software\\MICROSOFT\\windows\\currentversion\\RUN"));
    EXPECT_EQ(
        registry.OpenKey(RegistryHive::LocalMachine, u"SOFTWARE\\Microsoft\\Nope").error().code,
        ENOENT);
    // A missing value gives the same code as a missing key, so the code alone doesn't tell which
    // of the two was absent.
    EXPECT_EQ(run.ReadValue(u"Missing").error().code, ENOENT);
}

TEST_F(HiveTest, EachDataKind) {
    Registry registry = OpenFlat();
    RegistryKey kinds = Key(registry, RegistryHive::LocalMachine, u"SOFTWARE\\Kinds");
    struct Case {
        std::u16string name;
        RegistryValue expected;
    };
    // Numbers are stored low byte first: CD AB 00 00 is 0xABCD. The list value is built with an
    // explicit length of 8, since a view made from the bare literal would stop at the first NUL.
    // Its characters are "one", NUL, "two", NUL, and the terminator that Utf16Le appends closes
    // the list.
    const Case cases[] = {
        {u"Sz", {regtype::Sz, Utf16Le(u"Hello")}},
        {u"Expand", {regtype::ExpandSz, Utf16Le(u"%SystemRoot%\\x")}},
        {u"Dword", {regtype::Dword, Bytes({0xCD, 0xAB, 0, 0})}},
        {u"Binary", {regtype::Binary, Bytes({1, 2, 3, 0xFE, 0xFF})}},
        {u"Multi", {regtype::MultiSz, Utf16Le(std::u16string_view(u"one\0two\0", 8))}},
        {u"Qword", {regtype::Qword, Bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11})}},
        {u"NoTerminator", {regtype::Sz, Utf16Le(u"ABC", false)}},
        {u"\u00c9T\u00c9", {regtype::Sz, Utf16Le(u"unicode name")}},
        // Regression: a type outside hivex's enumeration was once read as that enum.
        {u"OddType", {0x9C000001u, Bytes({1, 2})}},
    };
    for (const auto& c : cases) {
        auto value = kinds.ReadValue(c.name);
        ASSERT_TRUE(value) << value.error().message;
        // Compares the type as well as the bytes, so OddType must come back with its unusual type
        // number intact.
        EXPECT_EQ(*value, c.expected);
    }
    EXPECT_EQ(kinds.ReadDword(u"Dword"), 0xABCDu);
    // The variable stays unexpanded: an offline hive is read as it is stored.
    EXPECT_EQ(kinds.ReadString(u"Expand"), u"%SystemRoot%\\x");
    EXPECT_EQ(kinds.ReadString(u"NoTerminator"), u"ABC");
    // Asking for the wrong kind is refused rather than converted; the same holds for reading
    // Binary as a string.
    EXPECT_EQ(kinds.ReadDword(u"Sz").error().code, ENOTSUP);
    EXPECT_EQ(kinds.ReadString(u"Binary").error().code, ENOTSUP);

    char ansi[16];
    // The count leaves out the terminator. Four bytes for four characters also shows a single-byte
    // encoding, since the last letter would take two bytes in UTF-8.
    ASSERT_EQ(kinds.ReadStringAnsi(u"Ansi", ansi), 4u);
    EXPECT_STREQ(ansi, "caf\xE9");
}

TEST_F(HiveTest, AnsiReadOfAFullBufferIsTerminatedNeverOverrun) {
    Registry registry = OpenFlat();
    RegistryKey kinds = Key(registry, RegistryHive::LocalMachine, u"SOFTWARE\\Kinds");
    // The vector is eight bytes longer than the window passed to the reader and filled with '#',
    // so a write just past the window's end changes buffer[4096].
    std::vector<char> buffer(4096 + 8, '#');
    const std::span<char> window(buffer.data(), 4096);
    // "Long" is 4,096 characters with no terminator: 4,096 ANSI bytes.
    auto full = kinds.ReadStringAnsi(u"Long", window);
    ASSERT_FALSE(full);
    // 4,096 bytes and a terminator need 4,097, one more than the window holds. The call fails and
    // leaves an empty string, so a caller who ignores the error doesn't pick up text that was cut
    // off.
    EXPECT_EQ(full.error().code, ERANGE);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[4096], '#');
    auto fits = kinds.ReadStringAnsi(u"Fits", window);
    ASSERT_TRUE(fits);
    // 4,095 bytes and the terminator fill the window exactly: the NUL lands at index 4095 and the
    // byte after it is untouched.
    EXPECT_EQ(*fits, 4095u);
    EXPECT_EQ(buffer[4095], '\0');
    EXPECT_EQ(buffer[4096], '#');
}

TEST_F(HiveTest, CurrentControlSetFollowsSelectCurrent) {
    Registry registry = OpenFlat();
    // Select\Current is 2: CurrentControlSet is ControlSet002, not the first set.
    EXPECT_EQ(Key(registry, RegistryHive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\X")
                  .ReadDword(u"Start"),
              2u);
    // The alias is found in any spelling, like a stored key, and leads to the same set.
    EXPECT_EQ(Key(registry, RegistryHive::LocalMachine, u"system\\currentcontrolset\\services\\x")
                  .ReadString(u"ImagePath"),
              u"x2.sys");
    // The sets keep their own names beside the alias. The different Start values, 1 here and 2
    // through the alias, tell which set was read.
    EXPECT_EQ(Key(registry, RegistryHive::LocalMachine, u"SYSTEM\\ControlSet001\\Services\\X")
                  .ReadDword(u"Start"),
              1u);
    auto system = Key(registry, RegistryHive::LocalMachine, u"SYSTEM").Subkeys();
    ASSERT_TRUE(system);
    // The alias isn't stored in the hive; it is added after the three real subkeys.
    EXPECT_EQ(*system, (std::vector<std::u16string>{u"ControlSet001", u"ControlSet002", u"Select",
                                                    u"CurrentControlSet"}));
    // The alias lives at the hive's root only.
    EXPECT_EQ(registry.OpenKey(RegistryHive::LocalMachine, u"SYSTEM\\Select\\CurrentControlSet")
                  .error()
                  .code,
              ENOENT);
    EXPECT_EQ(*Key(registry, RegistryHive::LocalMachine, u"").Subkeys(),
              (std::vector<std::u16string>{u"SOFTWARE", u"SYSTEM"}));
    // HKCC is the current set's hardware profile.
    EXPECT_EQ(Key(registry, RegistryHive::CurrentConfig, u"").ReadDword(u"Set"), 2u);
}

TEST_F(HiveTest, ClassesRootMergesUserOverMachine) {
    Registry registry = OpenFlat();
    EXPECT_EQ(Key(registry, RegistryHive::ClassesRoot, u"shared").ReadString(u""), u"from user");
    // Only the machine side has this value, and it still shows although the user also has a
    // "shared" key. The merge therefore works value by value; the user's key doesn't hide the
    // whole machine key.
    EXPECT_EQ(Key(registry, RegistryHive::ClassesRoot, u"shared").ReadDword(u"MachineValue"), 1u);
    EXPECT_EQ(Key(registry, RegistryHive::ClassesRoot, u"MachineOnly").ReadString(u""), u"machine");
    EXPECT_EQ(Key(registry, RegistryHive::ClassesRoot, u"UserOnly").ReadString(u""), u"user");
    EXPECT_EQ(Key(registry, RegistryHive::ClassesRoot, u".TXT").ReadString(u""), u"txtfile");
    auto names = Key(registry, RegistryHive::ClassesRoot, u"").Subkeys();
    ASSERT_TRUE(names);
    // Names that exist on the user side lead the list, and "shared" appears once although both
    // sides have it.
    EXPECT_EQ(*names,
              (std::vector<std::u16string>{u"shared", u"useronly", u".txt", u"machineonly"}));
    auto values = Key(registry, RegistryHive::ClassesRoot, u"shared").Values();
    ASSERT_EQ(values->size(), 2u) << "the default value once, the user's";
}

TEST_F(HiveTest, CurrentUserAndUsers) {
    Registry registry = OpenFlat();
    EXPECT_EQ(Key(registry, RegistryHive::CurrentUser,
                  u"Software\\Microsoft\\Windows\\CurrentVersion\\Run")
                  .ReadString(u"UserRun"),
              u"user.exe");
    // The user's own classes are reached through Software\Classes as well as through the merged
    // classes root, where the same key reads "user".
    EXPECT_EQ(
        Key(registry, RegistryHive::CurrentUser, u"Software\\Classes\\useronly").ReadString(u""),
        u"user");
    EXPECT_EQ(Key(registry, RegistryHive::Users, u".DEFAULT\\Software\\DefaultUserKey")
                  .ReadString(u"Who"),
              u"default");
    // The only ordinary profile in ProfileList names the user's hive.
    const std::u16string sid(kUserSid);
    // The user's settings and classes appear as two separate roots, the second with "_Classes"
    // after the SID.
    EXPECT_EQ(*Key(registry, RegistryHive::Users, u"").Subkeys(),
              (std::vector<std::u16string>{u".DEFAULT", sid, sid + u"_Classes"}));
    // The same value that CurrentUser gives above, so both roots lead to one user hive.
    EXPECT_EQ(Key(registry, RegistryHive::Users,
                  sid + u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run")
                  .ReadString(u"UserRun"),
              u"user.exe");
    EXPECT_EQ(Key(registry, RegistryHive::Users, sid + u"_Classes\\shared").ReadString(u""),
              u"from user");
}

TEST_F(HiveTest, InstallationFolderLayout) {
    const std::string root = scratch_->path() + "/install";
    const std::string config = root + "/Windows/System32/config";
    const std::string alice = root + "/Users/alice";
    const std::string classes = alice + "/AppData/Local/Microsoft/Windows";
    // create_directories makes the missing parents too, so naming the deepest folders is enough to
    // lay out the whole tree.
    for (const auto& dir : {config, classes, root + "/Users/Default"})
        fs::create_directories(dir);
    for (const char* name : {"SOFTWARE", "SYSTEM", "DEFAULT"})
        fs::copy_file(Fixture(name), config + "/" + name);
    fs::copy_file(Fixture("NTUSER.DAT"), alice + "/NTUSER.DAT");
    fs::copy_file(Fixture("UsrClass.dat"), classes + "/UsrClass.dat");
    fs::copy_file(Fixture("DEFAULT"), root + "/Users/Default/NTUSER.DAT"); // a template: skipped

    // The caller names the installation's root, not the folder with the hives; finding them below
    // Windows and Users is left to the opener.
    auto registry = Registry::OpenWindowsHives(root);
    ASSERT_TRUE(registry) << registry.error().message;
    EXPECT_EQ(Key(*registry, RegistryHive::LocalMachine, kRun).ReadString(u"OxaTest"),
              u"C:\\Windows\\evil.exe");
    EXPECT_EQ(
        Key(*registry, RegistryHive::CurrentUser, u"Software\\Classes\\useronly").ReadString(u""),
        u"user");
    // ProfileList maps C:\Users\alice to its SID.
    EXPECT_TRUE(registry->OpenKey(RegistryHive::Users, std::u16string(kUserSid) + u"\\Software"));

    // The same through the environment, as a check would open it.
    ::setenv("OXA_REGISTRY_HIVES", root.c_str(), 1);
    // The variable is set just before this call and removed just after it, as the environment is
    // shared by the whole process and would steer later openings too.
    auto forChecks = Registry::OpenForChecks();
    ::unsetenv("OXA_REGISTRY_HIVES");
    ASSERT_TRUE(forChecks);
    EXPECT_FALSE(forChecks->writable());
    EXPECT_TRUE(
        forChecks->OpenKey(RegistryHive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services\\X"));
}

TEST_F(HiveTest, TheHivesAreReadOnly) {
    Registry registry = OpenFlat();
    // Asking the registry for write access, a new key or a deletion fails with EROFS, because the
    // source as a whole can't be written. SetDword below fails with EACCES instead: that key was
    // opened without asking for write access.
    EXPECT_EQ(
        registry.OpenKey(RegistryHive::LocalMachine, kRun, RegistryAccess::ReadWrite).error().code,
        EROFS);
    EXPECT_EQ(registry.CreateKey(RegistryHive::LocalMachine, u"SOFTWARE\\New").error().code, EROFS);
    EXPECT_EQ(registry.DeleteKey(RegistryHive::LocalMachine, kRun).error().code, EROFS);
    EXPECT_EQ(Key(registry, RegistryHive::LocalMachine, kRun).SetDword(u"x", 1).error().code,
              EACCES);
}

TEST_F(HiveTest, MissingFolderOrNoHivesIsAnError) {
    EXPECT_EQ(Registry::OpenWindowsHives(scratch_->path() + "/nowhere").error().code, ENOENT);
    fs::create_directories(scratch_->path() + "/empty");
    // A folder that exists but holds no hives gives the same code as one that isn't there.
    EXPECT_EQ(Registry::OpenWindowsHives(scratch_->path() + "/empty").error().code, ENOENT);
}

TEST_F(HiveTest, HostileHivesGiveErrorsNotCrashes) {
    for (const char* name : {"truncated.hive", "bad-checksum.hive"}) {
        // Both of these files are refused on opening, before any key is read.
        auto file = HiveFile::Open(Fixture(name));
        ASSERT_FALSE(file) << name;
        EXPECT_EQ(file.error().code, EBADMSG) << name;
    }
    // An ri index record that lists itself: hivex refuses the loop, we report damage.
    auto loop = HiveFile::Open(Fixture("ri-loop.hive"));
    // Opening succeeds here, as the loop lies in a subkey index that is only followed when
    // children are listed. Callers therefore have to check Children even after a good Open.
    ASSERT_TRUE(loop) << loop.error().message;
    auto children = (*loop)->Children((*loop)->root());
    ASSERT_FALSE(children);
    EXPECT_EQ(children.error().code, EBADMSG);

    // A key whose only child is itself: every path is finite, so each open ends.
    const std::string flat = scratch_->path() + "/self";
    fs::create_directories(flat);
    fs::copy_file(Fixture("self-parent.hive"), flat + "/SOFTWARE",
                  fs::copy_options::overwrite_existing);
    auto registry = Registry::OpenWindowsHives(flat);
    ASSERT_TRUE(registry) << registry.error().message;
    std::u16string deep = u"SOFTWARE";
    // SOFTWARE and 500 times "root" make 501 levels, which still open. The twelve more added below
    // make 513, one past the limit of 512, and that is refused with EINVAL.
    for (int i = 0; i < 500; ++i)
        deep += u"\\root";
    auto key = registry->OpenKey(RegistryHive::LocalMachine, deep);
    ASSERT_TRUE(key) << key.error().message;
    // The name comes back as the hive stores it, in capitals, although the path used lower case.
    EXPECT_EQ(*key->Subkeys(), std::vector<std::u16string>{u"ROOT"});
    EXPECT_EQ(
        registry
            ->OpenKey(
                RegistryHive::LocalMachine,
                deep + u"\\root\\root\\root\\root\\root\\root\\root\\root\\root\\root\\root\\root")
            .error()
            .code,
        EINVAL)
        << "deeper than 512 levels";
}

// Visits at most `budget` keys under `key`, reading every value; a loop in the hive cannot
// make it run forever.
void Walk(const Registry& registry, RegistryHive hive, const std::u16string& path, int depth,
          int& budget) {
    // The budget is passed by reference, so one count covers all branches of the walk; the depth
    // limit alone would still allow a huge number of keys in a wide or looping hive. A key that
    // fails to open uses up budget too.
    if (depth > 12 || --budget < 0) return;
    auto key = registry.OpenKey(hive, path);
    // Errors are expected in a damaged hive and end only this branch. The walk checks no results:
    // it passes if each call returns.
    if (!key) return;
    if (auto values = key->Values()) {
        for (const auto& info : *values)
            (void)key->ReadValue(info.name);
    }
    if (auto names = key->Subkeys()) {
        for (const auto& name : *names)
            Walk(registry, hive, path + u"\\" + name, depth + 1, budget);
    }
}

TEST_F(HiveTest, MutatedHivesNeverCrash) {
    const std::string flat = scratch_->path() + "/mutated";
    fs::create_directories(flat);
    const std::string original = test::ReadText(Fixture("SOFTWARE"));
    // The seed is fixed and the standard defines what mt19937 produces, so each run damages the
    // same bytes and a failing round can be repeated.
    std::mt19937 random(20240611);
    int opened = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string damaged = original;
        // One to eight bytes are overwritten. Some may hit the same place or put back the same
        // value, so a round can change less than that.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the cells (past the 4 KiB base block, whose checksum would stop hivex).
            const std::size_t offset = 4096 + random() % (damaged.size() - 4096);
            damaged[offset] = static_cast<char>(random());
        }
        // Every fiftieth round, 20 of the 1000, also cuts the file short, to a length from 4096 up
        // to one byte less than the original. The modulo here and above needs a fixture larger
        // than 4096 bytes.
        if (round % 50 == 0) damaged.resize(4096 + random() % (damaged.size() - 4096));
        // The same file is rewritten each round. The previous round's registry has been destroyed
        // by then, so no open hive sees its file change.
        test::WriteText(flat + "/SOFTWARE", damaged);
        auto registry = Registry::OpenWindowsHives(flat);
        // Refusing a damaged hive is a proper outcome, so such a round just ends.
        if (!registry) continue;
        ++opened;
        // Both walks draw on this one budget, so the second gets what the first leaves over and a
        // round visits at most 2000 keys.
        int budget = 2000;
        Walk(*registry, RegistryHive::LocalMachine, u"SOFTWARE", 0, budget);
        Walk(*registry, RegistryHive::ClassesRoot, u"", 0, budget);
    }
    EXPECT_GT(opened, 0) << "some damage leaves the hive readable, so the walk ran";
}

} // namespace
} // namespace oxa::platform
