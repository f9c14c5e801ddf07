// Archives from the test writer, checked against Debian's unace: each must extract with
// "CRC OK" and the very bytes the writer was given, and the decoder must produce the same
// bytes from the same packed data. This is what makes the writer trustworthy for the
// reader's tests.
#include "ace/decoder.h"
#include "ace_writer.h"
#include "archive_cases.h"
#include "oxa/test/command.h"
#include "oxa/test/required.h"
#include "oxa/test/scratch_folder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace oxa::acetest {
namespace {

namespace ace = oxa::unp::ace;

// The command's output with its errors, where unace reports its checks.
std::string RunCapture(const std::string& command, const std::string& folder) {
    return oxa::test::Run({.argv = {"sh", "-c", command}, .folder = folder, .errorsToOutput = true})
        .output;
}

void WriteFile(const std::string& path, std::span<const std::byte> bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return ToBytes(s);
}

std::size_t CountOf(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

// The decoder's bytes for every entry, one decoder for the whole archive as a reader uses it.
std::vector<Bytes> DecodeAll(const ArchiveCase& c, const std::vector<Bytes>& packed) {
    std::vector<Bytes> out;
    ace::Decoder decoder;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const Entry& e = c.entries[i];
        ace::SpanInput input(packed[i]);
        const ace::ItemStart start{e.method, static_cast<std::uint8_t>(e.dictionaryBits),
                                   static_cast<std::uint32_t>(e.data.size()), c.options.solid};
        Bytes bytes;
        if (decoder.StartItem(start, input)) {
            Bytes chunk(65536);
            for (;;) {
                auto r = decoder.Read(chunk);
                if (!r || *r == 0) break;
                bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(*r));
            }
        }
        out.push_back(std::move(bytes));
    }
    return out;
}

TEST(AceWriterAgainstUnace, UnaceAndTheDecoderExtractTheWritersBytes) {
    OXA_REQUIRE(oxa::test::Tool("unace"));
    for (const ArchiveCase& c : Cases()) {
        test::ScratchFolder dir("ace-unace");
        std::vector<Bytes> packed;
        const Bytes archive = BuildArchive(c.entries, c.options, &packed);
        // unace looks for the main header in the first 64 KiB only: past that it is given
        // the archive without its stub.
        constexpr std::size_t kUnaceSearch = 64 * 1024;
        const std::size_t skip = c.options.stub.size() > kUnaceSearch ? c.options.stub.size() : 0;
        WriteFile(dir / "test.ace", std::span(archive).subspan(skip));
        const std::string log =
            RunCapture("mkdir out && cd out && unace x -y ../test.ace", dir.path());
        EXPECT_EQ(CountOf(log, "CRC OK"), c.entries.size()) << c.name << "\n" << log;
        const std::vector<Bytes> decoded = DecodeAll(c, packed);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            EXPECT_TRUE(ReadFile(dir / ("out/" + e.name)) == e.data) << c.name << ": " << e.name;
            EXPECT_TRUE(decoded[i] == e.data) << c.name << ": decoder, " << e.name;
        }
    }
}

// The enciphered flag as the writer sets it is the one unace knows.
TEST(AceWriterAgainstUnace, UnaceSeesTheEncipheredFlag) {
    OXA_REQUIRE(oxa::test::Tool("unace"));
    test::ScratchFolder dir("ace-unace");
    std::vector<Entry> e = {Lz("secret.txt", MixedData(3000, 1))};
    e[0].encrypted = true;
    WriteFile(dir / "e.ace", BuildArchive(e));
    const std::string log = RunCapture("unace t -y e.ace", dir.path());
    EXPECT_NE(log.find("passworded"), std::string::npos) << log;
    EXPECT_EQ(CountOf(log, "CRC OK"), 0u) << log;
}

} // namespace
} // namespace oxa::acetest
