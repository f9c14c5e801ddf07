// The program store: values written, reloaded from disk and compared; case-insensitive
// lookup; default values; enumeration; read-only keys; bounded string reads; writes from
// several threads and processes losing nothing.
#include "oxa/platform/registry.h"
#include "registry_test_support.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace oxa::platform {
namespace {

using test::Bytes;
using test::ScratchFolder;
using test::Utf16Le;

class TextStoreTest : public ::testing::Test {
  protected:
    Registry Open() {
        auto registry = Registry::OpenTextStore(folder_.path() + "/store");
        EXPECT_TRUE(registry) << registry.error().message;
        return std::move(*registry);
    }
    std::string HiveFile(std::string_view name) {
        return folder_.path() + "/store/" + std::string(name) + ".reg";
    }
    ScratchFolder folder_;
};

TEST_F(TextStoreTest, EachKindRoundTripsThroughTheFile) {
    const std::vector<std::pair<std::u16string, RegistryValue>> values = {
        {u"", test::Sz(u"default text")},
        {u"Sz", test::Sz(u"C:\\Oxa \"quoted\"")},
        {u"Expand", {regtype::ExpandSz, Utf16Le(u"%TEMP%\\x")}},
        {u"Dword", {regtype::Dword, Bytes({0xEF, 0xBE, 0xAD, 0xDE})}},
        {u"Binary", {regtype::Binary, Bytes({0, 1, 2, 0xFF})}},
        {u"Multi", {regtype::MultiSz, Utf16Le(std::u16string_view(u"a\0bc\0", 5))}},
        {u"Qword", {regtype::Qword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})}},
        {u"Unicode \u00e9", test::Sz(u"\u4e2d\u6587")},
    };
    {
        auto key = Open().CreateKey(RegistryHive::CurrentUser, u"Software\\Oxa\\Scanner");
        ASSERT_TRUE(key) << key.error().message;
        for (const auto& [name, value] : values)
            ASSERT_TRUE(key->SetValue(name, value));
    }
    const std::string text = test::ReadText(HiveFile("HKEY_CURRENT_USER"));
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Oxa\\Scanner]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Dword\"=dword:deadbeef"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"default text\""), std::string::npos) << text;

    // A second store object reads the file afresh.
    auto key = Open().OpenKey(RegistryHive::CurrentUser, u"software\\OXA\\scanner");
    ASSERT_TRUE(key) << key.error().message;
    for (const auto& [name, value] : values) {
        auto read = key->ReadValue(name);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, value);
    }
    auto listed = key->Values();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), values.size());
    EXPECT_EQ((*listed)[3].name, u"Dword");
    EXPECT_EQ((*listed)[3].type, regtype::Dword);
    EXPECT_EQ((*listed)[3].size, 4u);
}

TEST_F(TextStoreTest, TypedReadsAndDefaultValue) {
    Registry registry = Open();
    auto key = registry.CreateKey(RegistryHive::LocalMachine, u"Software\\Oxa");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(u"", u"Default"));
    ASSERT_TRUE(key->SetString(u"Name", u"Abc"));
    ASSERT_TRUE(key->SetString(u"Expand", u"%x%", regtype::ExpandSz));
    ASSERT_TRUE(key->SetDword(u"Number", 42));
    ASSERT_TRUE(key->SetString(u"Spelled", u"42"));
    const std::u16string items[] = {u"one", u"two"};
    ASSERT_TRUE(key->SetMultiString(u"List", items));

    EXPECT_EQ(key->ReadString(u""), u"Default");
    EXPECT_EQ(key->ReadString(u"NAME"), u"Abc");
    EXPECT_EQ(key->ReadString(u"Expand"), u"%x%");
    EXPECT_EQ(key->ReadDword(u"number"), 42u);
    EXPECT_EQ(key->ReadValue(u"List")->data, Utf16Le(std::u16string_view(u"one\0two\0", 8)));
    EXPECT_EQ(key->ReadDword(u"Spelled").error().code, ENOTSUP)
        << "a string that spells a number is no DWORD";
    EXPECT_EQ(key->ReadString(u"Number").error().code, ENOTSUP);
    EXPECT_EQ(key->ReadValue(u"Missing").error().code, ENOENT);
    EXPECT_EQ(key->SetString(u"x", u"y", regtype::Binary).error().code, EINVAL);
}

TEST_F(TextStoreTest, CaseInsensitiveBeyondAscii) {
    Registry registry = Open();
    auto key = registry.CreateKey(RegistryHive::Users, u"\u00c9t\u00e9\\\u0414\u043e\u043c");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword(u"\u00c5ngstr\u00f6m", 7));
    auto again = registry.OpenKey(RegistryHive::Users, u"\u00e9T\u00c9\\\u0434\u041e\u041c");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->ReadDword(u"\u00e5NGSTR\u00d6M"), 7u);
    // Setting a value under another spelling replaces it and keeps the first spelling.
    auto writable = registry.OpenKey(RegistryHive::Users, u"\u00e9t\u00e9\\\u0434\u043e\u043c",
                                     RegistryAccess::ReadWrite);
    ASSERT_TRUE(writable->SetDword(u"\u00c5NGSTR\u00d6M", 8));
    auto values = again->Values();
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].name, u"\u00c5ngstr\u00f6m");
    EXPECT_EQ(again->ReadDword(u"\u00c5ngstr\u00f6m"), 8u);
}

TEST_F(TextStoreTest, SubkeysParentsAndDeletion) {
    Registry registry = Open();
    ASSERT_TRUE(registry.CreateKey(RegistryHive::ClassesRoot, u"A\\B\\C"));
    ASSERT_TRUE(registry.CreateKey(RegistryHive::ClassesRoot, u"A B"));
    ASSERT_TRUE(registry.CreateKey(RegistryHive::ClassesRoot, u"a\\D"));
    auto root = registry.OpenKey(RegistryHive::ClassesRoot, u"");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root->Subkeys(), (std::vector<std::u16string>{u"A", u"A B"}));
    auto a = registry.OpenKey(RegistryHive::ClassesRoot, u"\\A\\\\");
    ASSERT_TRUE(a) << "a parent exists without a section of its own";
    EXPECT_EQ(*a->Subkeys(), (std::vector<std::u16string>{u"B", u"D"}));
    EXPECT_TRUE(a->Values()->empty());

    EXPECT_EQ(registry.OpenKey(RegistryHive::ClassesRoot, u"A\\Nope").error().code, ENOENT);
    ASSERT_TRUE(registry.DeleteKey(RegistryHive::ClassesRoot, u"a\\b"));
    EXPECT_EQ(registry.OpenKey(RegistryHive::ClassesRoot, u"A\\B\\C").error().code, ENOENT);
    EXPECT_EQ(*a->Subkeys(), (std::vector<std::u16string>{u"D"}));
    EXPECT_EQ(registry.DeleteKey(RegistryHive::ClassesRoot, u"A\\B").error().code, ENOENT);
    EXPECT_EQ(registry.DeleteKey(RegistryHive::ClassesRoot, u"").error().code, EACCES);
    // Hives are separate files.
    EXPECT_EQ(registry.OpenKey(RegistryHive::CurrentConfig, u"A").error().code, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(HiveFile("HKEY_CURRENT_CONFIG")));
}

TEST_F(TextStoreTest, KeysOpenedForReadingRefuseWrites) {
    Registry registry = Open();
    ASSERT_TRUE(registry.CreateKey(RegistryHive::LocalMachine, u"Software\\Oxa"));
    auto key = registry.OpenKey(RegistryHive::LocalMachine, u"Software\\Oxa");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->access(), RegistryAccess::Read);
    EXPECT_EQ(key->SetDword(u"x", 1).error().code, EACCES);
    EXPECT_EQ(key->DeleteValue(u"x").error().code, EACCES);
    EXPECT_EQ(key->ReadValue(u"x").error().code, ENOENT) << "the refused write changed nothing";
}

TEST_F(TextStoreTest, BadNamesAndHiveCodesAreRefused) {
    Registry registry = Open();
    auto key = registry.CreateKey(RegistryHive::LocalMachine, u"K");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->SetDword(u"line\nbreak", 1).error().code, EINVAL);
    EXPECT_EQ(key->SetDword(u"\xD800", 1).error().code, EINVAL);
    EXPECT_EQ(
        registry.CreateKey(RegistryHive::LocalMachine, std::u16string(256, u'k')).error().code,
        EINVAL);
    EXPECT_EQ(registry.OpenKey(static_cast<RegistryHive>(6), u"K").error().code, EINVAL);
    EXPECT_EQ(registry.OpenKey(static_cast<RegistryHive>(0), u"K").error().code, EINVAL);
    EXPECT_FALSE(RegistryHiveFromCode(6));
    EXPECT_EQ(RegistryHiveFromCode(5), RegistryHive::CurrentConfig);
}

TEST_F(TextStoreTest, AnsiStringReadsStayInsideTheBuffer) {
    Registry registry = Open();
    auto key = registry.CreateKey(RegistryHive::LocalMachine, u"Software\\Oxa");
    ASSERT_TRUE(key);
    // 4,096 bytes of ANSI text with no terminator stored, and 4,095 plus one.
    ASSERT_TRUE(key->SetValue(u"Full", {regtype::Sz, Utf16Le(std::u16string(4096, u'x'), false)}));
    ASSERT_TRUE(key->SetString(u"Fits", std::u16string(4095, u'y')));
    ASSERT_TRUE(key->SetString(u"Cafe", u"caf\u00e9 \u20ac"));

    std::vector<char> buffer(4096 + 16, '#');
    const std::span<char> window(buffer.data(), 4096);
    auto full = key->ReadStringAnsi(u"Full", window);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().code, ERANGE);
    EXPECT_EQ(buffer[0], '\0') << "a value that does not fit leaves the buffer empty";
    EXPECT_EQ(buffer[4096], '#') << "nothing written past the buffer";

    auto fits = key->ReadStringAnsi(u"Fits", window);
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(*fits, 4095u);
    EXPECT_EQ(buffer[4095], '\0');
    EXPECT_EQ(buffer[4096], '#');

    auto cafe = key->ReadStringAnsi(u"Cafe", window);
    ASSERT_TRUE(cafe);
    EXPECT_EQ(std::string(buffer.data()), "caf\xE9 \x80") << "CP1252";

    std::array<std::byte, 4> small{};
    EXPECT_EQ(key->ReadValueInto(u"Cafe", small).error().code, ERANGE);
    EXPECT_EQ(key->ReadStringAnsi(u"Cafe", std::span<char>()).error().code, ERANGE);
}

TEST_F(TextStoreTest, DamagedStoreFileIsAnErrorNotAnEmptyHive) {
    Registry registry = Open();
    test::WriteText(HiveFile("HKEY_USERS"), "REGEDIT4\n[HKEY_USERS\\A]\n\"x\"=dword:zz\n");
    auto key = registry.OpenKey(RegistryHive::Users, u"A");
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().code, EBADMSG);
    EXPECT_EQ(registry.CreateKey(RegistryHive::Users, u"B").error().code, EBADMSG)
        << "no write over a file we cannot read";

    test::WriteText(HiveFile("HKEY_USERS"), "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n");
    EXPECT_EQ(registry.OpenKey(RegistryHive::Users, u"").error().code, EBADMSG)
        << "a key of another hive";
}

TEST_F(TextStoreTest, ExternalEditsAreSeen) {
    Registry registry = Open();
    ASSERT_TRUE(registry.CreateKey(RegistryHive::CurrentUser, u"K")->SetDword(u"v", 1));
    auto key = registry.OpenKey(RegistryHive::CurrentUser, u"K");
    EXPECT_EQ(key->ReadDword(u"v"), 1u);
    const std::string replacement = HiveFile("HKEY_CURRENT_USER") + ".new";
    test::WriteText(replacement, "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:00000002\n");
    ASSERT_EQ(std::rename(replacement.c_str(), HiveFile("HKEY_CURRENT_USER").c_str()), 0);
    EXPECT_EQ(key->ReadDword(u"v"), 2u);
}

// A change replaces the hive's file whole: a reader that opened the file before the change
// reads the old document to its end, never a file being rewritten under it.
TEST_F(TextStoreTest, AChangeNeverRewritesTheFileAReaderHasOpen) {
    {
        auto key = Open().CreateKey(RegistryHive::LocalMachine, u"Software\\Oxa");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(u"Old", std::u16string(3000, u'o')));
    }
    const std::string file = HiveFile("HKEY_LOCAL_MACHINE");
    const std::string before = test::ReadText(file);
    const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        auto key =
            Open().OpenKey(RegistryHive::LocalMachine, u"Software\\Oxa", RegistryAccess::ReadWrite);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(u"New", u"n"));
    }
    std::string seen(before.size() + 100, '\0');
    const ssize_t got = ::pread(reader, seen.data(), seen.size(), 0);
    ::close(reader);
    ASSERT_GE(got, 0);
    seen.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(seen, before);
    EXPECT_NE(test::ReadText(file).find("\"New\"=\"n\""), std::string::npos);
}

// A write that fails half way (here the file-size limit, set in a child process) leaves the
// hive's file as it was and no stray file beside it.
TEST_F(TextStoreTest, AWriteThatFailsHalfWayLeavesTheOldFile) {
    {
        auto key = Open().CreateKey(RegistryHive::LocalMachine, u"Software\\Oxa");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(u"Old", u"kept"));
    }
    const std::string file = HiveFile("HKEY_LOCAL_MACHINE");
    const std::string before = test::ReadText(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // the write answers EFBIG instead of killing the process
        const rlimit limit{before.size() + 64, before.size() + 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        auto registry = Registry::OpenTextStore(folder_.path() + "/store");
        if (!registry) ::_exit(4);
        auto key = registry->OpenKey(RegistryHive::LocalMachine, u"Software\\Oxa",
                                     RegistryAccess::ReadWrite);
        if (!key) ::_exit(5);
        ::_exit(key->SetString(u"Big", std::u16string(10000, u'b')) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the write should have failed";
    EXPECT_EQ(test::ReadText(file), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() + "/store"))
        if (entry.path().filename().string() != ".lock") names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

TEST_F(TextStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kProcesses = 3;
    constexpr int kEach = 15;
    ASSERT_TRUE(Open().CreateKey(RegistryHive::LocalMachine, u"Counters"));

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto registry = Registry::OpenTextStore(folder_.path() + "/store");
            bool ok = registry.has_value();
            for (int i = 0; ok && i < kEach; ++i) {
                auto key = registry->OpenKey(RegistryHive::LocalMachine, u"Counters",
                                             RegistryAccess::ReadWrite);
                const std::string name =
                    std::string("p") + std::to_string(p) + "-" + std::to_string(i);
                ok = key && key->SetDword(std::u16string(name.begin(), name.end()),
                                          static_cast<std::uint32_t>(i));
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    Registry registry = Open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&registry, t] {
            for (int i = 0; i < kEach; ++i) {
                auto key = registry.OpenKey(RegistryHive::LocalMachine, u"Counters",
                                            RegistryAccess::ReadWrite);
                const std::string name =
                    std::string("t") + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(key && key->SetDword(std::u16string(name.begin(), name.end()),
                                                 static_cast<std::uint32_t>(i)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto values = Open().OpenKey(RegistryHive::LocalMachine, u"Counters")->Values();
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), static_cast<std::size_t>((kThreads + kProcesses) * kEach));
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() + "/store")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == ".lock" || name.ends_with(".reg")) << name;
    }
}

TEST_F(TextStoreTest, StoreFolderComesFromTheEnvironment) {
    const char* saved = std::getenv("OXA_REGISTRY_ROOT");
    const std::string savedValue = saved ? saved : "";
    ::setenv("OXA_REGISTRY_ROOT", (folder_.path() + "/env-root").c_str(), 1);
    EXPECT_EQ(RegistryStoreFolder(), folder_.path() + "/env-root");
    auto program = Registry::OpenProgramStore();
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->writable());
    ASSERT_TRUE(program->CreateKey(RegistryHive::CurrentUser, u"X"));
    EXPECT_TRUE(std::filesystem::exists(folder_.path() + "/env-root/HKEY_CURRENT_USER.reg"));
    ::unsetenv("OXA_REGISTRY_ROOT");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::string savedXdg = xdg ? xdg : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(RegistryStoreFolder(), "/data/home/oxa/registry");
    if (xdg)
        ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    if (saved) ::setenv("OXA_REGISTRY_ROOT", savedValue.c_str(), 1);
}

} // namespace
} // namespace oxa::platform
