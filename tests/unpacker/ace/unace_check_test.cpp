// Archives from the test writer, checked against Debian's unace: each must extract with
// "CRC OK" and the very bytes the writer was given, and the decoder must produce the same
// bytes from the same packed data. This is what makes the writer trustworthy for the
// reader's tests.
#include "ace/decoder.h"
#include "ace_writer.h"
#include "oxa/test/scratch_folder.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace oxa::acetest {
namespace {

namespace ace = oxa::unp::ace;

std::string RunCapture(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveUnace() {
    return RunCapture("command -v unace").find("unace") != std::string::npos;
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

Entry Lz(std::string name, Bytes data) {
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    return e;
}

Entry FromTokens(std::string name, const std::vector<Token>& tokens, EncodeOptions options = {}) {
    Entry e = Lz(std::move(name), ExpandTokens(tokens));
    e.packed = EncodeTokens(tokens, options);
    return e;
}

std::vector<Token> Literals(std::span<const std::byte> bytes) {
    std::vector<Token> t;
    for (auto b : bytes)
        t.push_back(Literal{static_cast<std::uint8_t>(b)});
    return t;
}

struct ArchiveCase {
    std::string name;
    std::vector<Entry> entries;
    ArchiveOptions options;
};

std::vector<ArchiveCase> Cases() {
    std::vector<ArchiveCase> cases;
    {
        ArchiveCase c{"stored and compressed", {}, {}};
        c.entries.push_back(Lz("text.txt", MixedData(100000, 1)));
        Entry stored = Lz("stored.bin", MixedData(5000, 2));
        stored.method = 0;
        c.entries.push_back(stored);
        c.entries.push_back(Lz("tiny.txt", ToBytes("x")));
        c.entries.push_back(Lz("small-dictionary.txt", MixedData(200000, 3)));
        c.entries.back().dictionaryBits = 12;
        cases.push_back(std::move(c));
    }
    {
        // New distances of every class at both ends, shortest and longest lengths.
        std::vector<Token> t = Literals(MixedData(1u << 20, 7));
        for (unsigned k = 0; k <= 20; ++k) {
            const std::uint32_t lo = k < 2 ? k : 1u << (k - 1);
            const std::uint32_t hi = k < 2 ? k : std::min((1u << k) - 1, (1u << 20) - 1);
            for (std::uint32_t d : {lo, hi}) {
                t.push_back(Match{d, MinLength(Match{d, 0})});
                t.push_back(Match{d, MinLength(Match{d, 0}) + 255});
            }
        }
        cases.push_back({"every distance class", {FromTokens("distances.bin", t)}, {}});
    }
    {
        std::vector<Token> t = Literals(MixedData(5000, 4));
        for (std::uint32_t d : {100u, 1000u, 2000u, 3000u})
            t.push_back(Match{d, 5});
        for (unsigned k : {3u, 2u, 1u, 0u, 3u, 3u, 2u, 1u, 0u, 2u})
            t.push_back(Repeat{k, 3 + k});
        t.push_back(Repeat{0, 257});
        t.push_back(Repeat{3, 258});
        cases.push_back({"repeat codes", {FromTokens("repeats.bin", t)}, {}});
    }
    {
        ArchiveCase c{"block sizes", {}, {}};
        const Bytes big = MixedData(1200000, 5);
        const auto tokens = FindTokens(big, {});
        for (std::uint32_t symbols : {65536u, 32767u, 1000u}) {
            EncodeOptions o;
            o.blockSymbols = symbols;
            c.entries.push_back(FromTokens("blocks" + std::to_string(symbols), tokens, o));
        }
        cases.push_back(std::move(c));
    }
    {
        ArchiveCase c{"solid", {}, {}};
        c.options.solid = true;
        const Bytes base = MixedData(300000, 6);
        c.entries.push_back(Lz("one.txt", base));
        Entry stored = Lz("two.bin", MixedData(20000, 7));
        stored.method = 0;
        c.entries.push_back(stored);
        Bytes three(base.begin() + 5000, base.begin() + 90000);
        three.insert(three.end(), stored.data.begin(), stored.data.end());
        c.entries.push_back(Lz("three.txt", three));
        c.entries.push_back(Lz("four.txt", MixedData(100000, 8)));
        cases.push_back(std::move(c));
    }
    for (std::size_t stubSize : {std::size_t{60} * 1024, std::size_t{100} * 1024}) {
        ArchiveCase c{"behind a stub of " + std::to_string(stubSize), {}, {}};
        c.options.stub = MixedData(stubSize, 9);
        const Bytes decoy = ToBytes("MZ...**ACE**...");
        std::copy(decoy.begin(), decoy.end(), c.options.stub.begin() + 50000);
        c.entries.push_back(Lz("inside.txt", MixedData(30000, 10)));
        cases.push_back(std::move(c));
    }
    {
        ArchiveCase c{"over-long header", {}, {}};
        c.entries.push_back(Lz("long-header.txt", MixedData(3000, 11)));
        c.entries.back().extraHeaderBytes = 3000;
        c.entries.push_back(Lz("after.txt", MixedData(3000, 12)));
        cases.push_back(std::move(c));
    }
    return cases;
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
    if (!HaveUnace()) GTEST_SKIP() << "unace is not installed";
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
            RunCapture("cd " + dir.path() + " && mkdir out && cd out && unace x -y ../test.ace");
        EXPECT_EQ(CountOf(log, "CRC OK"), c.entries.size()) << c.name << "\n" << log;
        const std::vector<Bytes> decoded = DecodeAll(c, packed);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& e = c.entries[i];
            EXPECT_TRUE(ReadFile(dir / ("out/" + e.name)) == e.data) << c.name << ": " << e.name;
            EXPECT_TRUE(decoded[i] == e.data) << c.name << ": decoder, " << e.name;
        }
    }
}

} // namespace
} // namespace oxa::acetest
