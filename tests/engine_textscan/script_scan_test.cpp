// The script scan of one object: the order of its steps, the base library's part, the
// encoded-script pass, the tail window, and a normaliser that fails.
#include "script_encoder.h"
#include "script_scan.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

namespace oxa::engine::textscan::testing {
namespace {

// A script base library for the tests: records each call's flat text, asks for the
// encoded-script pass when told to, and detects a text holding "LIBMARK".
struct LibraryLog {
    std::vector<std::string> texts;
    bool askEncoded = false;
};
LibraryLog* gLog = nullptr;

bool TestBaseScript(std::int32_t, TScanObject* object, const std::uint8_t* flat,
                    std::uint8_t* const*, const std::int32_t*, std::int32_t,
                    std::int32_t flatLength, char* virusName, std::uint8_t* b1, std::uint8_t* b2) {
    const std::string text(reinterpret_cast<const char*>(flat),
                           static_cast<std::size_t>(flatLength));
    gLog->texts.push_back(text);
    *b1 = 1;
    *b2 = gLog->askEncoded ? 1 : 0;
    if (text.find("LIBMARK") == std::string::npos) return false;
    object->Detection = 2;
    std::strcpy(virusName, "Test/Library");
    return true;
}

class ScriptScan : public ::testing::Test {
  protected:
    void SetUp() override { gLog = &log_; }
    void TearDown() override { gLog = nullptr; }

    std::string Scan(TScanObject& object, bool withLibrary = true) {
        const ScriptScanContext context{services_, data_, withLibrary ? &TestBaseScript : nullptr};
        ScanScriptObject(1, object, block_.work(), context);
        return object.Detection == 2 ? NameOf(object) : "";
    }

    std::unique_ptr<bases::BaseTables> tables_ =
        TablesFrom("script Test/Head HEADX RUNX\nscript Test/Encoded DECODEDX\n"
                   "script Test/Tail TAILX\n");
    TextMatchData data_{*tables_};
    TextBlock block_;
    TEngineFunctions services_ = TextServices();
    LibraryLog log_;
};

TEST_F(ScriptScan, HeadRecordsFirstThenTheLibrary) {
    auto found = ObjectWith("headx\r\nrunx\r\n");
    EXPECT_EQ(Scan(*found), "Test/Head");
    EXPECT_TRUE(log_.texts.empty()); // a record matched: the library is not asked
    EXPECT_EQ(found->Curable, 0);

    auto library = ObjectWith("rem libmark\r\n");
    EXPECT_EQ(Scan(*library), "Test/Library");
    EXPECT_EQ(log_.texts, std::vector<std::string>{"REMLIBMARK"});

    auto clean = ObjectWith("nothing here\n");
    EXPECT_EQ(Scan(*clean), "");
    EXPECT_EQ(Scan(*ObjectWith("headx\nrunx\n"), false), "Test/Head");
}

TEST_F(ScriptScan, EncodedScriptIsDecodedWhenTheLibraryAsks) {
    const std::string source = "<script language=\"VBScript.Encode\">" +
                               EncodeBlock("Dim a\r\ndecoded x\r\n") + "</script>";
    log_.askEncoded = true;
    auto object = ObjectWith(source);
    EXPECT_EQ(Scan(*object), "Test/Encoded");
    ASSERT_EQ(log_.texts.size(), 1u); // the head only; the decoded text matched a record

    log_.askEncoded = false;
    auto unasked = ObjectWith(source);
    EXPECT_EQ(Scan(*unasked), "");
}

TEST_F(ScriptScan, LibraryIsAskedAgainOnTheDecodedText) {
    log_.askEncoded = true;
    auto object = ObjectWith(EncodeBlock("x = 1\r\nlibmark\r\n"));
    EXPECT_EQ(Scan(*object), "Test/Library");
    ASSERT_EQ(log_.texts.size(), 2u);
    EXPECT_NE(log_.texts[1].find("X=1LIBMARK"), std::string::npos);
}

TEST_F(ScriptScan, EncodedPassIsSkippedWithoutADecodeBlock) {
    services_.AllocateMemory = [](std::int32_t, void** block, std::uint32_t) {
        *block = nullptr;
        return std::int32_t{1};
    };
    log_.askEncoded = true;
    auto object = ObjectWith(EncodeBlock("decodedx\r\n"));
    EXPECT_EQ(Scan(*object), "");
    EXPECT_EQ(log_.texts.size(), 1u);
}

// Files over 32 KiB: the tail window (ObjectWindow2 from 0xBFFF on) is scanned last.
TEST_F(ScriptScan, TailWindowOfLargerFiles) {
    auto object = ObjectWith("nothing in the head\n");
    const std::string tail = "\ntailx\n";
    std::memcpy(object->ObjectWindow2 + 0xBFFF, tail.data(), tail.size());
    records::SetFileSize(*object, 200000);
    EXPECT_EQ(Scan(*object), "Test/Tail");
    EXPECT_EQ(log_.texts.size(), 1u); // the head; the tail matched a record

    auto small = ObjectWith("nothing in the head\n");
    std::memcpy(small->ObjectWindow2 + 0xBFFF, tail.data(), tail.size());
    records::SetFileSize(*small, 32768);
    EXPECT_EQ(Scan(*small), "");

    auto before = ObjectWith("nothing in the head\n");
    std::memcpy(before->ObjectWindow2 + 0xBFFE, "tailx\n", 6); // one byte before the window
    records::SetFileSize(*before, 200000);
    EXPECT_EQ(Scan(*before), "");
    EXPECT_EQ(log_.texts.back().substr(0, 4), "AILX");
}

// A normaliser that fails must not leave the previous object's text to be matched.
TEST_F(ScriptScan, FailedNormaliserDoesNotMatchThePreviousText) {
    auto first = ObjectWith("headx\nrunx\n");
    EXPECT_EQ(Scan(*first), "Test/Head");
    services_.FilterText = [](std::uint8_t*, const std::uint8_t*, std::int32_t*, std::uint8_t**,
                              std::int32_t*, std::int32_t*, std::uint32_t, std::int32_t) {};
    auto second = ObjectWith("something else\n");
    EXPECT_EQ(Scan(*second), "");
    ASSERT_EQ(log_.texts.size(), 1u);
    EXPECT_EQ(log_.texts[0], ""); // the library saw an empty text too
}

// HeadLength and FileSize come from the object services: kept within the object's windows.
TEST_F(ScriptScan, HostileLengthsAreKeptWithinTheWindows) {
    log_.askEncoded = true;
    const struct {
        std::int32_t head;
        const char* found;
    } heads[] = {{-1, ""}, {0, ""}, {5, ""}, {200000, "Test/Encoded"}, {INT32_MAX, "Test/Encoded"}};
    for (const auto& c : heads) {
        auto object = ObjectWith(EncodeBlock("decodedx\r\n"));
        records::SetHeadLength(*object, c.head);
        EXPECT_EQ(Scan(*object), c.found) << c.head;
    }
    const struct {
        std::int64_t size;
        const char* found;
    } sizes[] = {{-5, ""}, {std::int64_t{1} << 40, "Test/Head"}};
    for (const auto& c : sizes) {
        auto object = ObjectWith("headx\nrunx\n");
        records::SetFileSize(*object, c.size);
        EXPECT_EQ(Scan(*object), c.found) << c.size;
    }
}

TEST_F(ScriptScan, MissingServicesFindNothing) {
    std::memset(&services_, 0, sizeof services_);
    auto object = ObjectWith("headx\nrunx\n");
    EXPECT_EQ(Scan(*object), "");
}

} // namespace
} // namespace oxa::engine::textscan::testing
