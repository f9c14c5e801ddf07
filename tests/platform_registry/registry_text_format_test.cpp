// REGEDIT4 parsing and writing: each value form, escapes, continuation lines, round trips,
// and the errors a damaged file gives.
#include "../../platform/src/registry_text_format.h"
#include "registry_test_support.h"

#include <gtest/gtest.h>

namespace oxa::platform {
namespace {

using test::Bytes;
using test::Utf16Le;

const RegistryValue* Find(const TextDocument& doc, std::u16string_view key,
                          std::u16string_view name) {
    auto found = doc.keys.find(std::u16string(key));
    if (found == doc.keys.end()) return nullptr;
    for (const auto& [stored, value] : found->second.values) {
        if (stored == name) return &value;
    }
    return nullptr;
}

TEST(Regedit4Parse, EachValueForm) {
    const std::string text = "REGEDIT4\r\n"
                             "\r\n"
                             "; a comment\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Oxa]\r\n"
                             "@=\"the default\"\r\n"
                             "\"Path\"=\"C:\\\\Program Files\\\\\\\"Oxa\\\"\"\r\n"
                             "\"Count\"=dword:0000abcd\r\n"
                             "\"Blob\"=hex:01,02,fe,\\\r\n"
                             "  ff\r\n"
                             "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
                             "\"Expand\"=hex(2):25,00,00,00\r\n"
                             "\"Empty\"=hex:\r\n"
                             "\"Unicode\"=\"caf\xC3\xA9\"\r\n";
    auto doc = ParseRegedit4(text);
    ASSERT_TRUE(doc) << doc.error().message;
    const std::u16string key = u"HKEY_CURRENT_USER\\SOFTWARE\\OXA";
    ASSERT_EQ(doc->keys.size(), 1u);
    EXPECT_EQ(JoinRegistryPath(doc->keys.begin()->second.path),
              u"HKEY_CURRENT_USER\\Software\\Oxa");

    struct Case {
        std::u16string name;
        RegistryValue expected;
    };
    const Case cases[] = {
        {u"", {regtype::Sz, Utf16Le(u"the default")}},
        {u"Path", {regtype::Sz, Utf16Le(u"C:\\Program Files\\\"Oxa\"")}},
        {u"Count", {regtype::Dword, Bytes({0xCD, 0xAB, 0, 0})}},
        {u"Blob", {regtype::Binary, Bytes({1, 2, 0xFE, 0xFF})}},
        {u"Multi", {regtype::MultiSz, Bytes({0x61, 0, 0, 0, 0, 0})}},
        {u"Expand", {regtype::ExpandSz, Bytes({0x25, 0, 0, 0})}},
        {u"Empty", {regtype::Binary, {}}},
        {u"Unicode", {regtype::Sz, Utf16Le(u"caf\u00e9")}},
    };
    for (const auto& c : cases) {
        const RegistryValue* value = Find(*doc, key, c.name);
        ASSERT_NE(value, nullptr) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(*value, c.expected) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(Regedit4Parse, LaterDuplicateReplacesEarlierAndSectionsMerge) {
    auto doc =
        ParseRegedit4("REGEDIT4\n[HKEY_USERS\\A]\n\"x\"=dword:1\n[hkey_users\\a]\n\"X\"=dword:2\n");
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(doc->keys.size(), 1u);
    const auto& key = doc->keys.begin()->second;
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(key.values[0].first, u"x"); // the first spelling of the name stays
    EXPECT_EQ(key.values[0].second.data, Bytes({2, 0, 0, 0}));
}

TEST(Regedit4Parse, DamagedFilesGiveLineNumberedErrors) {
    struct Case {
        const char* name;
        std::string text;
        const char* where;
    };
    const Case cases[] = {
        {"no header", "[HKEY_USERS\\A]\n", "line 1"},
        {"value before section", "REGEDIT4\n\"a\"=dword:1\n", "line 2"},
        {"unknown root", "REGEDIT4\n[HKEY_NOWHERE\\A]\n", "line 2"},
        {"unclosed section", "REGEDIT4\n[HKEY_USERS\\A\n", "line 2"},
        {"unterminated string", "REGEDIT4\n[HKEY_USERS]\n\"a\"=\"abc\n", "line 3"},
        {"bad escape", "REGEDIT4\n[HKEY_USERS]\n\"a\"=\"a\\nb\"\n", "line 3"},
        {"long dword", "REGEDIT4\n[HKEY_USERS]\n\"a\"=dword:123456789\n", "line 3"},
        {"bad hex", "REGEDIT4\n[HKEY_USERS]\n\"a\"=hex:0g\n", "line 3"},
        {"missing comma", "REGEDIT4\n[HKEY_USERS]\n\"a\"=hex:01 02\n", "line 3"},
        {"continuation at end", "REGEDIT4\n[HKEY_USERS]\n\"a\"=hex:01,\\\n", "line 3"},
        {"trailing text", "REGEDIT4\n[HKEY_USERS]\n\"a\"=dword:1 x\n", "line 3"},
        {"deletion", "REGEDIT4\n[-HKEY_USERS\\A]\n", "line 2"},
        {"value deletion", "REGEDIT4\n[HKEY_USERS]\n\"a\"=-\n", "line 3"},
        {"long key name", "REGEDIT4\n[HKEY_USERS\\" + std::string(256, 'k') + "]\n", "line 2"},
    };
    for (const auto& c : cases) {
        auto doc = ParseRegedit4(c.text);
        ASSERT_FALSE(doc) << c.name;
        EXPECT_EQ(doc.error().code, EBADMSG) << c.name;
        EXPECT_NE(doc.error().message.find(c.where), std::string::npos)
            << c.name << ": " << doc.error().message;
    }
}

TEST(Regedit4Write, EveryValueRoundTripsExactly) {
    TextDocument doc;
    TextKey key{{u"HKEY_LOCAL_MACHINE", u"Software", u"Oxa \u00c9t\u00e9"}, {}};
    std::vector<std::byte> big;
    for (int i = 0; i < 300; ++i)
        big.push_back(static_cast<std::byte>(i));
    key.values = {
        {u"", {regtype::Sz, Utf16Le(u"default")}},
        {u"quote\"back\\slash", {regtype::Sz, Utf16Le(u"a \"b\" \\c\\")}},
        {u"dword", {regtype::Dword, Bytes({0x78, 0x56, 0x34, 0x12})}},
        {u"short dword", {regtype::Dword, Bytes({1, 2})}},
        {u"binary", {regtype::Binary, big}},
        {u"no terminator", {regtype::Sz, Utf16Le(u"abc", false)}},
        {u"inner zero", {regtype::Sz, Utf16Le(std::u16string_view(u"a\0b", 3))}},
        {u"line break", {regtype::Sz, Utf16Le(u"a\r\nb")}},
        {u"lone surrogate", {regtype::Sz, Utf16Le(u"\xDC80")}},
        {u"pair \U0001F600", {regtype::Sz, Utf16Le(u"\U0001F600")}},
        {u"odd size", {regtype::Sz, Bytes({0x41})}},
        {u"multi", {regtype::MultiSz, Utf16Le(std::u16string_view(u"x\0y\0", 4))}},
        {u"qword", {regtype::Qword, Bytes({1, 2, 3, 4, 5, 6, 7, 8})}},
        {u"type ffffffff", {0xFFFFFFFFu, Bytes({9})}},
    };
    doc.keys.emplace(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\OXA \u00c9T\u00c9", key);
    doc.keys.emplace(u"HKEY_LOCAL_MACHINE", TextKey{{u"HKEY_LOCAL_MACHINE"}, {}});

    const std::string text = WriteRegedit4(doc);
    auto again = ParseRegedit4(text);
    ASSERT_TRUE(again) << again.error().message << "\n" << text;
    EXPECT_EQ(*again, doc) << text;
    EXPECT_EQ(WriteRegedit4(*again), text);
    // Plain forms where they read back exactly, hex elsewhere.
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"quote\\\"back\\\\slash\"=\"a \\\"b\\\" \\\\c\\\\\"\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"dword\"=dword:12345678\n"), std::string::npos);
    EXPECT_NE(text.find("\"short dword\"=hex(4):01,02\n"), std::string::npos);
    EXPECT_NE(text.find("\"no terminator\"=hex(1):61,00,62,00,63,00\n"), std::string::npos);
    EXPECT_NE(text.find("\"type ffffffff\"=hex(ffffffff):09\n"), std::string::npos);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        EXPECT_LE(end - start, 80u) << "hex lines wrap";
    }
}

TEST(Regedit4Write, UnwritableNamesAreRecognised) {
    EXPECT_TRUE(IsWritableRegistryName(u"plain \U0001F600"));
    EXPECT_FALSE(IsWritableRegistryName(u"a\nb"));
    EXPECT_FALSE(IsWritableRegistryName(std::u16string_view(u"a\0b", 3)));
    EXPECT_FALSE(IsWritableRegistryName(u"\xD800"));
    EXPECT_FALSE(IsWritableRegistryName(u"\xDC00x"));
}

} // namespace
} // namespace oxa::platform
