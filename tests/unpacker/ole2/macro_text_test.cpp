// The OLE family's first item, the document's macro text: VBA module source from documents
// built in the test (checked against `sigtool --vba` after `gsf createole` wraps them), Word 6
// command-table macros, the Word 97 decoy table, chunk counts and stored chunks, damage, and
// the walk after the first item.
#include "cfb_builder.h"
#include "macro_fixtures.h"
#include "mutation.h"
#include "ole2/compound_file.h"
#include "ole2/macro_text.h"
#include "ole2/ole_family.h"
#include "ovba_encoder.h"
#include "support.h"
#include "walk.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>

namespace oxa::oletest {
namespace {

namespace unp = oxa::unp;
namespace ole2 = oxa::unp::ole2;
using ole2::MacroKind;
using unptest::Quote;
using unptest::Shell;

constexpr std::size_t kCap = 16u << 20;
constexpr std::u16string_view kMacroName = u"MACROS";

const std::string kVirusModule = "Attribute VB_Name = \"Module1\"\r\n"
                                 "Sub AutoOpen()\r\n"
                                 "    Shell \"OxaTestMacro\"\r\n"
                                 "End Sub\r\n";
const std::string kOtherModule = "Attribute VB_Name = \"Helpers\"\r\n"
                                 "Function Twice(x)\r\n"
                                 "    Twice = x * 2\r\n"
                                 "End Function\r\n";

std::string Noise(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return s;
}

std::string Text(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The macro text of a built document, read in process.
ole2::MacroText Extract(const Node& doc, std::size_t cap = kCap) {
    const Built built = Build(doc);
    auto input = unp::Input::FromMemory(built.bytes, 0);
    EXPECT_TRUE(input.has_value());
    auto file = unp::cfb::CompoundFile::Open(*input);
    EXPECT_TRUE(file.has_value());
    unp::Budget budget;
    auto text = ole2::ExtractMacros(*file, budget, cap);
    EXPECT_TRUE(text.has_value());
    return text ? *text : ole2::MacroText{};
}

// The family's first item and the items after it, in process.
unp::kit::WalkOutcome WalkDoc(const Node& doc, unp::kit::WalkOptions options = {}) {
    return unp::kit::Walk(unp::OpenOle, Build(doc).bytes, options);
}

TEST(MacroText, VbaSourceOfEveryModuleInDirectoryOrder) {
    const auto text = Extract(VbaDocument({{"Module1", kVirusModule}, {"Helpers", kOtherModule}}));
    EXPECT_EQ(text.kind, MacroKind::VbaSource);
    EXPECT_EQ(text.text, kVirusModule + kOtherModule);
    EXPECT_TRUE(text.faults.empty());
}

// Offsets the project stream does not give, or gives wrongly, are found by search; a
// container that starts exactly in the middle of its stream is found by the whole-stream
// search after the second half's.
TEST(MacroText, SourceOffsetsNotListedOrWrongAreFoundBySearch) {
    struct Case {
        const char* name;
        VbaModule module;
    };
    const Case cases[] = {
        {"listed", {"Module1", kVirusModule}},
        {"not_listed", {"Module1", kVirusModule, false}},
        {"offset_wrong", {"Module1", kVirusModule, true, true, 13}},
        {"offset_past_the_stream", {"Module1", kVirusModule, true, true, 1u << 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extract(VbaDocument({c.module})).text, kVirusModule);
    }
    const std::size_t compressed = CompressOvba(kVirusModule).size();
    const Bytes middle = VbaModuleStream(kVirusModule, static_cast<std::uint32_t>(compressed));
    ASSERT_EQ(middle.size() / 2, compressed);
    const Node doc = Node::Storage(
        "", {Node::Storage("Macros", {Node::Storage("VBA", {Node::Stream("Module1", middle)})})});
    EXPECT_EQ(Extract(doc).text, kVirusModule);
}

// Module source in 256 and 257 chunks (a count kept in 8 bits gave nothing and one chunk) and
// behind stored chunks (which ended the decoding): the marker at the end comes out.
TEST(MacroText, LongModulesAndStoredChunksComeOutWhole) {
    std::string filler;
    while (filler.size() < 256 * 4096)
        filler += "' comment line " + std::to_string(filler.size()) + "\r\n";
    const std::string tail = "Sub AutoClose()\r\n    Shell \"OxaTestMacro\"\r\nEnd Sub\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"256_chunks", filler.substr(0, 256 * 4096 - tail.size()) + tail},
        {"257_chunks", filler.substr(0, 256 * 4096) + tail},
        {"stored_middle", kOtherModule + Noise(3 * 4096, 1) + tail},
        {"stored_last", kOtherModule + Noise(4096 - kOtherModule.size(), 2) + Noise(4096, 3)},
    };
    for (const auto& [name, source] : cases) {
        SCOPED_TRACE(name);
        const auto text = Extract(VbaDocument({{"Module1", source}}));
        EXPECT_TRUE(text.text == source) << text.text.size() << " of " << source.size();
        EXPECT_TRUE(text.faults.empty());
    }
}

// Word 6: bodies XOR-decoded, each followed by a zero; a body outside the stream is left out.
TEST(MacroText, Word6CommandTableBodiesAreDecodedAndJoined) {
    const auto text = Extract(Word6Document({{"0123456789", 0x00},
                                             {"", 0x5A},
                                             {"Shell", 0x5A},
                                             {"never read", 0x11, true},
                                             {"MsgBox \"OxaWord6Macro\"", 0xC3}}));
    EXPECT_EQ(text.kind, MacroKind::WordCommands);
    EXPECT_EQ(text.text, std::string("0123456789\0\0Shell\0MsgBox \"OxaWord6Macro\"\0", 41));
    ASSERT_EQ(text.faults.size(), 1u);
    EXPECT_NE(text.faults[0].find("past the end of the stream"), std::string::npos);
}

// A Word 97 document whose FIB holds, where Word 6 kept the command table's location, a
// pointer to a fake table: the fake macros are not read, the VBA source is.
TEST(MacroText, Word97DecoyTableNeitherHidesVbaNorIsRead) {
    const std::vector<WordMacroSpec> decoy{{"harmless decoy text", 0x00}};
    const auto withVba =
        Extract(VbaDocument({{"Module1", kVirusModule}}, Word97DocumentStream(decoy)));
    EXPECT_EQ(withVba.kind, MacroKind::VbaSource);
    EXPECT_EQ(withVba.text, kVirusModule);
    const Node decoyOnly =
        Node::Storage("", {Node::Stream("WordDocument", Word97DocumentStream(decoy))});
    const auto none = Extract(decoyOnly);
    EXPECT_TRUE(none.text.empty());
    EXPECT_FALSE(none.macrosFound);
    // A Word 6 command table and VBA source in one document: the VBA source is delivered.
    Node both = VbaDocument({{"Module1", kVirusModule}});
    both.children.push_back(
        Node::Stream("WordDocument", Word6DocumentStream({{"word six body", 0x00}})));
    EXPECT_EQ(Extract(both).text, kVirusModule);
}

TEST(MacroText, DamagedModulesAreFaultsAndTheOthersStillComeOut) {
    Node doc = VbaDocument({{"Module1", kVirusModule}, {"Helpers", kOtherModule}});
    Built built = Build(doc);
    // The second module's only chunk (its container starts at 700 + 37) declares 4,096 data
    // bytes, far more than the stream holds: decoded to the stream's end, and a fault.
    const EntryInfo helpers = built.entries.at("Macros/VBA/Helpers");
    ASSERT_TRUE(helpers.mini);
    const auto byteAt = [&](std::uint32_t offset) {
        return built.MiniSectorOffset(helpers.start + offset / 64) + offset % 64;
    };
    ASSERT_EQ(built.bytes[byteAt(737)], std::byte{0x01});
    built.bytes[byteAt(738)] = std::byte{0xFF};
    built.bytes[byteAt(739)] = std::byte{0xBF};
    auto input = unp::Input::FromMemory(built.bytes, 0);
    auto file = unp::cfb::CompoundFile::Open(*input);
    ASSERT_TRUE(file.has_value());
    unp::Budget budget;
    auto text = ole2::ExtractMacros(*file, budget, kCap);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->text, kVirusModule + kOtherModule);
    ASSERT_FALSE(text->faults.empty());
    EXPECT_NE(text->faults[0].find("Helpers"), std::string::npos) << text->faults[0];

    // Only a damaged module: macros were there, none could be read.
    const auto lone = Extract(VbaDocument({{"Module1", std::string()}}));
    EXPECT_TRUE(lone.text.empty());
    EXPECT_TRUE(lone.macrosFound);
}

TEST(MacroText, TextStopsAtTheCap) {
    const auto text = Extract(VbaDocument({{"Module1", kVirusModule}, {"Helpers", kOtherModule}}),
                              kVirusModule.size() + 10);
    EXPECT_EQ(text.text, kVirusModule + kOtherModule.substr(0, 10));
    EXPECT_FALSE(text.faults.empty());
}

// Through the family: item 0 is "MACROS" with its mark, and the walk after it still sees the
// whole tree (an executable in the VBA storage's sibling).
TEST(MacroText, FirstItemIsTheMarkedTextAndTheWalkGoesOn) {
    Node doc = VbaDocument({{"Module1", kVirusModule}});
    doc.children.push_back(Node::Stream("payload.exe", ToBytes("MZ\x90\x00 embedded")));
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile);
        const auto walk = WalkDoc(doc, {.fromFile = fromFile});
        ASSERT_TRUE(walk.opened);
        ASSERT_EQ(walk.items.size(), 2u);
        EXPECT_EQ(walk.items[0].code, OXA_UNP_ITEM);
        EXPECT_EQ(walk.items[0].name, kMacroName);
        EXPECT_EQ(walk.items[0].pathMark, u'\u0002');
        EXPECT_EQ(Text(walk.items[0].bytes), kVirusModule);
        EXPECT_EQ(walk.items[1].name, u"payload.exe");
        EXPECT_EQ(walk.end, OXA_UNP_END);
        EXPECT_EQ(walk.leftovers, 0u);
    }
    const auto word = WalkDoc(Word6Document({{"Sub body", 0x21}}));
    ASSERT_FALSE(word.items.empty());
    EXPECT_EQ(word.items[0].pathMark, u'\u0001');
    EXPECT_EQ(Text(word.items[0].bytes), std::string("Sub body\0", 9));
}

TEST(MacroText, NoMacrosIsSkippedAndNoMemoryNotDelivered) {
    const Node plain = Node::Storage("", {Node::Stream("WordDocument", Word97DocumentStream()),
                                          Node::Stream("x.exe", ToBytes("MZ plain"))});
    const auto walk = WalkDoc(plain);
    ASSERT_EQ(walk.items.size(), 2u);
    EXPECT_EQ(walk.items[0].code, OXA_UNP_SKIPPED);
    EXPECT_EQ(walk.items[1].name, u"x.exe");
    // The text is delivered only in memory: with every item buffer refused it is not
    // delivered, never answered as an item without bytes.
    const auto refused =
        WalkDoc(VbaDocument({{"Module1", kVirusModule}}), {.delivery = unp::kit::Delivery::Files});
    ASSERT_FALSE(refused.items.empty());
    EXPECT_EQ(refused.items[0].code, OXA_UNP_NOT_DELIVERED);
    EXPECT_FALSE(refused.items[0].diagnostic.empty());
    EXPECT_EQ(refused.leftovers, 0u);
}

TEST(MacroText, DamagedDocumentsNeverCrashHangOrLeaveFiles) {
    const Node docs[] = {
        VbaDocument({{"Module1", kVirusModule}, {"Helpers", kOtherModule + Noise(4096, 9)}},
                    Word97DocumentStream({{"decoy", 1}})),
        Word6Document({{"first body", 0x10}, {"second", 0}}),
    };
    for (const Node& doc : docs) {
        const Bytes image = Build(doc).bytes;
        unp::kit::ForEachMutation(
            image, 150,
            [&](const unp::kit::Mutation& m) {
                const auto walk =
                    unp::kit::Walk(unp::OpenOle, m.bytes,
                                   {.delivery = m.number % 2 ? unp::kit::Delivery::Files
                                                             : unp::kit::Delivery::Buffers,
                                    .maxItemSize = 1 << 20,
                                    .maxCalls = 1000});
                EXPECT_FALSE(walk.ranOut) << m.what;
                EXPECT_EQ(walk.exceptions, 0) << m.what;
                EXPECT_EQ(walk.leftovers, 0u) << m.what;
            },
            48);
    }
}

// ---- Real tools: gsf wraps the streams, sigtool reads the macros back, unpwalk prints them.

bool HaveTools() {
    return unptest::HaveTool("gsf") && unptest::HaveTool("sigtool");
}

// sigtool prints source lower-cased with runs of blanks made one blank; the same form.
std::string Folded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') continue;
        const bool blank = c == ' ' || c == '\t';
        if (blank && !out.empty() && out.back() == ' ') continue;
        out.push_back(blank ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// Writes `doc` as a folder and wraps it with gsf; the document's path.
std::string GsfDocument(const unptest::ScratchDir& dir, const Node& doc, const std::string& name) {
    const std::string tree = dir / (name + ".in");
    WriteTree(doc, tree);
    std::string members;
    for (const Node& child : doc.children)
        members += " " + Quote(child.name);
    const auto made =
        Shell("cd " + Quote(tree) + " && gsf createole " + Quote(dir / name) + members + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    return dir / name;
}

TEST(MacroText, GsfWrappedVbaProjectReadsAsSigtoolReadsIt) {
    if (!HaveTools()) GTEST_SKIP() << "libgsf-bin or clamav is not installed";
    unptest::ScratchDir dir;
    const std::string doc = GsfDocument(
        dir, VbaDocument({{"Module1", kVirusModule}, {"Helpers", kOtherModule}}), "vba.doc");
    const auto sig = Shell("cd " + Quote(dir.path()) + " && sigtool --vba=" + Quote(doc) + " 2>&1");
    ASSERT_EQ(sig.status, 0) << sig.output;
    const auto walk = unp::kit::WalkPath(unp::OpenOle, doc);
    ASSERT_FALSE(walk.items.empty());
    const std::string ours = Text(walk.items[0].bytes);
    EXPECT_EQ(ours, kVirusModule + kOtherModule);
    // Each module as sigtool decodes it (it prints a blank line after each).
    const std::string theirs = Folded(sig.output);
    const std::size_t first = theirs.find(Folded(kVirusModule) + "\n");
    EXPECT_NE(first, std::string::npos) << sig.output;
    EXPECT_NE(theirs.find(Folded(kOtherModule) + "\n", first), std::string::npos) << sig.output;
}

TEST(MacroText, UnpwalkFirstPrintsTheMarkedText) {
    if (!unptest::HaveTool("gsf")) GTEST_SKIP() << "libgsf-bin is not installed";
    unptest::ScratchDir dir;
    const std::string vba = GsfDocument(dir, VbaDocument({{"Module1", kVirusModule}}), "vba.doc");
    const std::string word6 =
        GsfDocument(dir, Word6Document({{"MsgBox \"OxaWord6Macro\"", 0x3C}}), "word6.doc");
    for (const unptest::WalkMode& mode : {unptest::kWalkModes[0], unptest::kWalkModes[2]}) {
        SCOPED_TRACE(mode.name);
        const auto v = Shell(std::string(OXA_UNPWALK) + " OLE " + Quote(vba) + " --first " +
                             mode.args + " 2>&1");
        EXPECT_EQ(v.status, 0) << v.output;
        EXPECT_NE(v.output.find("MARK U+0002"), std::string::npos) << v.output;
        EXPECT_NE(v.output.find("Shell \"OxaTestMacro\""), std::string::npos) << v.output;
        const auto w = Shell(std::string(OXA_UNPWALK) + " OLE " + Quote(word6) + " --first " +
                             mode.args + " 2>&1");
        EXPECT_EQ(w.status, 0) << w.output;
        EXPECT_NE(w.output.find("MARK U+0001"), std::string::npos) << w.output;
        EXPECT_NE(w.output.find("MsgBox \"OxaWord6Macro\""), std::string::npos) << w.output;
    }
}

} // namespace
} // namespace oxa::oletest
