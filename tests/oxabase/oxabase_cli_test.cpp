// The oxabase command: pack with each switch, verify with the compiled-in key, and the one-line
// messages that name the failed check.
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using oxa::test::CommandRun;

// Standard error joins the output: the tests read the one-line messages wherever they go.
CommandRun Oxabase(const std::string& args) {
    return oxa::test::RunShell(std::string(OXA_OXABASE) + " " + args + " 2>&1");
}

std::string Key() {
    return std::string(OXA_SOURCE_DIR) + "/tests/keys/container-test.key.pem";
}
// ctest runs each case as its own process, in parallel: every process gets its own folder.
std::string Temp(const std::string& name) {
    static const oxa::test::ScratchFolder folder("oxabase-cli");
    return folder / name;
}

std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class OxabaseCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        payload_ = Temp("payload.bin");
        std::vector<char> bytes(30000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>("payload text "[i % 13] + (i % 97 == 0));
        Write(payload_, bytes);
    }
    std::string payload_;
};

TEST_F(OxabaseCliTest, PackedContainersVerify) {
    for (const char* kind : {"Base", "Lib", "Upd"}) {
        const std::string out = Temp(std::string(kind) + ".avl");
        ASSERT_EQ(Oxabase("pack --kind " + std::string(kind) + " --key " + Key() + " " + payload_ +
                          " " + out)
                      .status,
                  0);
        const auto file = Bytes(out);
        ASSERT_GE(file.size(), 1044u);
        const std::string word = std::string(kind) + std::string(4 - std::string(kind).size(), ' ');
        EXPECT_EQ(std::string(file.data() + 9, 4), word);
        const CommandRun verify = Oxabase("verify " + out);
        EXPECT_EQ(verify.status, 0) << verify.output;
        EXPECT_NE(verify.output.find("30000-byte payload"), std::string::npos) << verify.output;
    }
}

TEST_F(OxabaseCliTest, DamagedOrNegativeContainersFailWithTheirCheckNamed) {
    const std::string good = Temp("good.avl");
    ASSERT_EQ(Oxabase("pack --kind Lib --key " + Key() + " " + payload_ + " " + good).status, 0);
    struct Case {
        const char* name;
        std::string packSwitches; // empty: damage the good container instead
        std::function<void(std::vector<char>&)> damage;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"cut", "", [](auto& f) { f.resize(1043); }, "shorter than the minimum of 1044"},
        {"tail-bit", "", [](auto& f) { f.back() ^= 0x20; }, "body check value"},
        {"tag", "", [](auto& f) { f[8] = '_'; }, "product tag"},
        {"kind-b", "", [](auto& f) { f[9] = 'b'; }, "kind word byte 9 is 'b'"},
        {"unknown-size", "--unknown-size", nullptr, "no uncompressed size"},
        {"payload-check", "--bad-payload-check", nullptr, "payload check value"},
        {"kind-word", "--kind-word Lixe", nullptr, "kind word byte 11 is 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Temp(std::string(c.name) + ".avl");
        if (c.damage) {
            auto bytes = Bytes(good);
            c.damage(bytes);
            Write(path, bytes);
        } else {
            ASSERT_EQ(Oxabase("pack --kind Lib " + c.packSwitches + " --key " + Key() + " " +
                              payload_ + " " + path)
                          .status,
                      0);
        }
        const CommandRun verify = Oxabase("verify " + path);
        EXPECT_EQ(verify.status, 1);
        EXPECT_NE(verify.output.find(c.message), std::string::npos) << verify.output;
        EXPECT_EQ(std::count(verify.output.begin(), verify.output.end(), '\n'), 1) << verify.output;
    }
}

TEST_F(OxabaseCliTest, WrongSizeFieldStillVerifies) {
    const std::string path = Temp("size-field.avl");
    ASSERT_EQ(
        Oxabase("pack --kind Lib --size-field 12 --key " + Key() + " " + payload_ + " " + path)
            .status,
        0);
    EXPECT_EQ(Oxabase("verify " + path).status, 0);
}

TEST_F(OxabaseCliTest, DlsymMapsTheStandInPayload) {
    const std::string oxasrv = std::string(OXA_DIST_DIR) + "/oxasrv.avl";
    const CommandRun found = Oxabase("verify --dlsym SaveFunctions " + oxasrv);
    EXPECT_EQ(found.status, 0) << found.output;
    const CommandRun missing = Oxabase("verify --dlsym NoSuchExport " + oxasrv);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("does not export NoSuchExport"), std::string::npos);
    // A sound container whose payload is not a library: verified, then refused by the loader.
    const std::string text = Temp("text-payload.avl");
    ASSERT_EQ(Oxabase("pack --kind Lib --key " + Key() + " " + payload_ + " " + text).status, 0);
    ASSERT_EQ(Oxabase("verify " + text).status, 0);
    const CommandRun notLibrary = Oxabase("verify --dlsym SaveFunctions " + text);
    EXPECT_EQ(notLibrary.status, 1) << notLibrary.output;
    EXPECT_EQ(notLibrary.output.find("does not export"), std::string::npos) << notLibrary.output;
}

TEST_F(OxabaseCliTest, UsageErrorsAreRefused) {
    for (const std::string& args :
         {std::string(""), std::string("frobnicate"), std::string("pack --kind Lib x y"),
          "pack --kind Weird --key " + Key() + " a b", "pack --kind Lib --key " + Key() + " a",
          "pack --kind-word abc --key " + Key() + " a b", std::string("verify")}) {
        EXPECT_NE(Oxabase(args).status, 0) << args;
    }
    EXPECT_EQ(
        Oxabase("pack --kind Lib --key /nonexistent.pem " + payload_ + " " + Temp("x")).status, 1);
}

} // namespace
