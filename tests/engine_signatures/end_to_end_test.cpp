// End to end: a base compiled with `oxabase compile` holding Win32 signatures, the product
// in build/dist and oxaprobe: the classified executables are found by the Win32 scan, and
// `scan --action 1` cures a fixture to the expected bytes.
#include "fixture_builder.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The command's output with its errors, which a failed check prints.
std::string Shell(const std::string& command) {
    return oxa::test::Run({.argv = {"sh", "-c", command}, .errorsToOutput = true}).output;
}

std::string HexOf(std::string_view text) {
    std::string out;
    char digits[3];
    for (const unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

// A PE with two sections and an appended body that carries a marker.
std::vector<char> Infected(std::vector<char>& host) {
    oxa::classify::test::PeSpec spec;
    spec.sections = {{".text", 0x200, 0x1000, 0x200, 0x200},
                     {".data", 0x200, 0x2000, 0x200, 0x400}};
    const auto bytes = spec.Build();
    host.assign(reinterpret_cast<const char*>(bytes.span().data()),
                reinterpret_cast<const char*>(bytes.span().data()) + bytes.size());
    std::vector<char> infected = host;
    const std::string body = "....OXA-FIXTURE-APPENDED-BODY....";
    infected.insert(infected.end(), body.begin(), body.end());
    return infected;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch_.Folder("BASES"); }

    void CompileBase(const std::string& source) {
        const fs::path src = dir_ / "win32.src";
        std::ofstream(src) << source;
        const std::string out = Shell(std::string(OXABASE_PATH) + " compile " + src.string() +
                                      " -o " + (dir_ / "BASES" / "win32.avb").string());
        ASSERT_TRUE(fs::exists(dir_ / "BASES" / "win32.avb")) << out;
    }
    std::string Probe(const std::string& arguments) {
        return Shell(std::string(OXAPROBE_PATH) + " --dist " + OXA_DIST_DIR + " --bases " +
                     (dir_ / "BASES").string() + " " + arguments);
    }
    std::string Write(const std::string& name, const std::vector<char>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    const oxa::test::ScratchFolder scratch_{"sig-e2e"};
    const fs::path dir_{scratch_.path()};
};

TEST_F(EndToEndTest, Win32SignaturesDetectAndCure) {
    const std::string clam = "/usr/share/clamav-testfiles/clam.exe";
    ASSERT_TRUE(fs::exists(clam)) << "clamav-testfiles is a test dependency";
    CompileBase(
        "signature Win32/ClamTest win32 1/1/1/0/0:4D5A 2/1/1/65535/0:" + HexOf("CLAMessageBoxA") +
        "\n" + "signature Win32/Fixture.Appended win32 1/1/1/0/0:4D5A 2/1/1/4096/0:" +
        HexOf("OXA-FIXTURE-APPENDED-BODY") + " cure=1/19/0/0/0/0/0/0\n");
    std::vector<char> host;
    const std::string infected = Write("fixture.exe", Infected(host));
    const std::string expected = Write("fixture.expected", host);

    const std::string checked = Probe("scan " + clam + " " + infected);
    EXPECT_NE(checked.find("name=Win32/ClamTest file=" + clam), std::string::npos) << checked;
    EXPECT_NE(checked.find("name=Win32/Fixture.Appended file=" + infected), std::string::npos)
        << checked;
    EXPECT_NE(Shell("cmp " + infected + " " + expected), "") << "a check does not change the file";

    const std::string cured = Probe("scan --action 1 " + infected);
    EXPECT_NE(cured.find("name=Win32/Fixture.Appended"), std::string::npos) << cured;
    EXPECT_EQ(Shell("cmp " + infected + " " + expected), "") << cured;
    const std::string clean = Probe("scan " + infected);
    EXPECT_EQ(clean.find("Win32/Fixture.Appended"), std::string::npos) << clean;
}

} // namespace
