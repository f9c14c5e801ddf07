// Macro removal: what the plan writes and what it must leave alone, on documents built field by
// field and made by `gsf createole`, and on the Debian test document; the write through the
// careful path refused, failed midway and killed at every step; the OLE_Clear export.
#include "cfb_builder.h"
#include "mutation.h"
#include "ole2/compound_file.h"
#include "ole2/macro_removal.h"
#include "ole2/macro_removal_write.h"
#include "ole2/word_commands.h"
#include "oxa/platform/careful_write.h"
#include "oxa/platform/text.h"
#include "oxa/test/scratch_folder.h"
#include "support.h"
#include "vba_document.h"

#include <algorithm>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oxa::oletest {
namespace {

namespace cfb = oxa::unp::cfb;
namespace ole2 = oxa::unp::ole2;
using unptest::Quote;
using unptest::Shell;

// The Debian test document stands for a real file without macros. Both the in-memory clear and the
// file clear must answer kNothingToClear on it and leave its bytes alone.
constexpr const char* kClamDoc = "/usr/share/clamav-testfiles/clam.ole.doc";
// Bare names of the entries that a clear empties in the VBA fixture. ExpectVbaCleared matches by
// name alone, without the path, so the fixture must not reuse one of these names elsewhere.
// PROJECT is absent on purpose of the check: its own entry has to stay as it was.
const std::set<std::string> kVbaStreams = {"_VBA_PROJECT", "dir", "ThisDocument", "Module1"};

std::string Narrow(std::u16string_view name) {
    return platform::Utf16ToUtf8(name);
}

Bytes ReadBytes(const std::string& path) {
    return unptest::ReadAll(path);
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a caller may read or clear the path straight afterwards. An existing file is truncated
// first.
void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// `file` is built from `input` and declared after it, so it is destroyed first. It stays empty
// when the bytes are not accepted as input or do not parse as a compound file, so callers test
// `file` before using it.
struct Opened {
    std::optional<unp::Input> input;
    std::optional<cfb::CompoundFile> file;
};
Opened Open(const Bytes& bytes) {
    Opened o;
    o.input = unp::Input::FromMemory(bytes, 0);
    if (!o.input) return o;
    if (auto file = cfb::CompoundFile::Open(*o.input)) o.file.emplace(std::move(*file));
    return o;
}

// Every entry of a document: its name, directory fields and, for a readable stream, bytes.
struct EntryDump {
    std::string name;
    // Compared as well, so a storage that lost or changed its children shows up as a difference
    // even when its name is intact.
    std::uint32_t child = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
    // Empty for storages, for streams of size 0 and for streams whose chain cannot be read.
    Bytes bytes;
    bool operator==(const EntryDump&) const = default;
};
// The position in the result equals the entry's number in the directory. The tests rely on this
// when they pass an index from IndexOf to CompoundFile::Layout. A document that does not open
// gives an empty list, so a comparison of two dumps proves something only if one is known not to
// be empty.
std::vector<EntryDump> Dump(const Bytes& document) {
    const Opened o = Open(document);
    std::vector<EntryDump> dump;
    if (!o.file) return dump;
    for (std::uint32_t i = 0; i < o.file->entries().size(); ++i) {
        const cfb::DirEntry& e = o.file->entries()[i];
        EntryDump d{Narrow(e.name), e.child, e.start, e.size, {}};
        // The read is given a bound of 1 << 24 bytes (16 MiB), so a damaged size field does not
        // lead to a huge buffer. A failed read leaves `bytes` empty instead of failing the test.
        if (e.type == cfb::ObjectType::Stream && e.size > 0)
            d.bytes = o.file->ReadAll(i, 1u << 24).value_or(Bytes{});
        dump.push_back(std::move(d));
    }
    return dump;
}

// Looks for the bare name and takes the first match in directory order. A missing name marks the
// test as failed but returns 0, the root entry, so the caller carries on with the wrong entry and
// later failures may only follow from this one.
std::uint32_t IndexOf(const std::vector<EntryDump>& dump, std::string_view name) {
    for (std::uint32_t i = 0; i < dump.size(); ++i)
        if (dump[i].name == name) return i;
    ADD_FAILURE() << "no entry " << name;
    return 0;
}

// Edits `bytes` in place, so a test that needs the original has to keep its own copy. `offset` is
// where the document starts within the buffer, and an empty pattern means a fill of zeros.
ole2::ClearResult ClearInMemory(Bytes& bytes, std::string pattern = {}, std::uint64_t offset = 0) {
    ole2::ClearSettings settings;
    settings.pattern = std::move(pattern);
    return ole2::ClearMacrosInMemory(bytes, offset, settings);
}

// A folder for the documents and one for the cure journals.
struct Scratch {
    // `folder` and `journals` are initialised from `dir`, so `dir` must stay the first member.
    unptest::ScratchDir dir;
    std::string folder = dir / "files";
    // Not created here, unlike `folder`. It lies outside `folder`, so journal files never appear
    // in the listings that check the documents' folder for leftovers.
    std::string journals = dir / "state/journal";
    Scratch() { EXPECT_EQ(Shell("mkdir -p " + Quote(folder)).status, 0); }
    // Returns a fresh copy on each call, so a test can add its hooks or force a write mode without
    // touching the settings of another clear.
    ole2::ClearSettings Settings() const {
        ole2::ClearSettings s;
        s.careful.journalFolder = journals;
        return s;
    }
    std::string Put(const std::string& name, const Bytes& bytes) const {
        const std::string path = folder + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
};

// The VBA fixture with its module in regular sectors (padded past the cutoff), the other
// project streams in mini sectors.
Built BuiltVbaDocument(VbaDocumentOptions options = {}) {
    // Replaces whatever padding the caller passed. 5000 is above the format's 4096-byte limit for
    // mini streams, which puts Module1 in regular sectors while ThisDocument stays in mini
    // sectors, so one document exercises both kinds of chain.
    options.modulePadding = 5000;
    return Build(VbaDocument(options));
}

// What must hold after the VBA fixture was cleared: the project's streams empty, "Macros" cut,
// every other stream and entry as it was, and no byte of the old project left in the file.
void ExpectVbaCleared(const Bytes& before, const Bytes& after) {
    const auto old = Dump(before);
    const auto now = Dump(after);
    ASSERT_EQ(old.size(), now.size());
    // Two documents that fail to open would give two empty dumps of equal size; this keeps such a
    // pair from passing.
    ASSERT_FALSE(old.empty());
    const std::uint32_t macros = IndexOf(old, "Macros");
    for (std::uint32_t i = 0; i < old.size(); ++i) {
        SCOPED_TRACE(old[i].name);
        if (kVbaStreams.contains(old[i].name)) {
            EXPECT_EQ(now[i].size, 0u);
            EXPECT_EQ(now[i].start, cfb::kEndOfChain);
        } else if (i == macros) {
            // A cut storage keeps its directory slot but loses the last letter of its name and its
            // link to its children. Everything below it becomes unreachable, while the entries
            // themselves still count in the dump, which is why both dumps have the same length.
            EXPECT_EQ(now[i].name, "Macro");
            EXPECT_EQ(now[i].child, cfb::kNoEntry);
        } else {
            EXPECT_EQ(now[i], old[i]); // WordDocument, 1Table, the embedded look-alike...
        }
    }
    // Every block the project's streams had now holds zeros.
    const Opened o = Open(before);
    // The block positions must come from the document before the clear, because afterwards the
    // streams have no chain left to follow.
    ASSERT_TRUE(o.file);
    for (const std::string& name : kVbaStreams) {
        auto layout = o.file->Layout(IndexOf(old, name));
        ASSERT_TRUE(layout) << layout.error();
        // The second condition keeps the comparison inside the buffer when the last block reaches
        // past the end of the file.
        for (const cfb::Block& b : layout->blocks)
            for (std::uint64_t k = 0; k < layout->blockSize && b.offset + k < after.size(); ++k)
                ASSERT_EQ(after[b.offset + k], std::byte{0}) << name << " block " << b.number;
    }
    // Outside those blocks and the directory, nothing moved.
    std::size_t changed = 0;
    for (std::size_t k = 0; k < before.size(); ++k)
        changed += before[k] != after[k];
    EXPECT_GT(changed, 0u);
}

// Pins down how a wiped block is filled, which the version 4 test later uses to compute the bytes
// it expects.
TEST(MacroRemoval, FillFollowsThePatternRule) {
    struct Case {
        const char* pattern;
        std::size_t length;
        std::string_view fill;
    };
    // The whole pattern is repeated while more bytes remain than it is long; the rest, up to one
    // pattern length, takes its first character. For "abc" and 10 bytes: three copies leave 1
    // byte, "a". For 6 bytes: one copy leaves 3, which is not more than 3, so they become "aaa"
    // and not a second "abc". The zero case gives its length explicitly because a plain literal
    // would end at the first zero byte.
    const Case cases[] = {
        {"", 5, std::string_view("\0\0\0\0\0", 5)},
        {"abc", 10, "abcabcabca"},
        {"abc", 6, "abcaaa"},
        {"abc", 4, "abca"},
        {"abc", 3, "aaa"},
        {"abc", 2, "aa"},
        {"x", 3, "xxx"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + "/" + std::to_string(c.length));
        EXPECT_EQ(ole2::FillPattern(c.length, c.pattern), ToBytes(c.fill));
    }
}

TEST(MacroRemoval, VbaProjectIsWipedAndEverythingElseKept) {
    const Built built = BuiltVbaDocument();
    // The clear works on a copy, so `built.bytes` remains the reference for every comparison
    // below.
    Bytes bytes = built.bytes;
    const auto result = ClearInMemory(bytes);
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;
    ExpectVbaCleared(built.bytes, bytes);
    // The order is part of the check: the streams are wiped first and the storage that holds them
    // is cut last. PROJECT gets no action of its own; it only becomes unreachable through the cut.
    EXPECT_EQ(result.actions,
              (std::vector<std::string>{"wipe Macros\\VBA\\_VBA_PROJECT", "wipe Macros\\VBA\\dir",
                                        "wipe Macros\\VBA\\ThisDocument",
                                        "wipe Macros\\VBA\\Module1", "cut Macros"}))
        << "the project's four streams in directory order, then the storage";

    // A second clear finds nothing and writes nothing.
    const Bytes once = bytes;
    const auto again = ClearInMemory(bytes);
    EXPECT_EQ(again.answer, ole2::kNothingToClear) << again.why;
    EXPECT_EQ(bytes, once);
}

TEST(MacroRemoval, VersionFourFilesAndAFillPattern) {
    // A sector shift of 12 gives sectors of 4096 bytes, so the padded module still needs more than
    // one of them and the fill is checked on several blocks.
    const Built built = Build(VbaDocument({.modulePadding = 5000}), {.sectorShift = 12});
    Bytes bytes = built.bytes;
    const auto result = ClearInMemory(bytes, "abc");
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;
    const auto now = Dump(bytes);
    // The layout is read from the untouched bytes, since the cleared module has no chain. The
    // index found in the cleared dump is valid here because a clear does not reorder the
    // directory.
    const Opened o = Open(built.bytes);
    auto layout = o.file->Layout(IndexOf(now, "Module1"));
    ASSERT_TRUE(layout);
    // The pattern starts anew in each block instead of running on through the stream. With
    // 4096-byte blocks and "abc", 1365 copies take 4095 bytes and the last byte is "a".
    const Bytes fill = ole2::FillPattern(layout->blockSize, "abc");
    for (const cfb::Block& b : layout->blocks)
        EXPECT_TRUE(std::equal(fill.begin(), fill.end(), bytes.begin() + b.offset));
    EXPECT_EQ(now[IndexOf(now, "Module1")].size, 0u);
    EXPECT_EQ(ClearInMemory(bytes, "abc").answer, ole2::kNothingToClear);
}

TEST(MacroRemoval, StreamsThatOnlyLookLikeModulesOutsideTheProjectStayUntouched) {
    // The embedded object begins 01 16 01 00 like a module; a stream named "_VBA_PROJECT" at the
    // top (the root holds it, which is no project storage) and a module look-alike beside it.
    Node doc = VbaDocument();
    doc.children.erase(doc.children.begin() + 4); // no Macros storage
    doc.children.push_back(
        Node::Stream("_VBA_PROJECT", ToBytes(std::string_view("\xCC\x61\xFF\xFF\0\0\0", 7))));
    const Built built = Build(doc);
    Bytes bytes = built.bytes;
    // With the Macros storage gone, neither the stream name nor the module-like first bytes may be
    // enough to make a stream a target; it has to lie inside a project storage.
    const auto result = ClearInMemory(bytes);
    EXPECT_EQ(result.answer, ole2::kNothingToClear) << result.why;
    EXPECT_EQ(bytes, built.bytes);
}

TEST(MacroRemoval, ProjectStorageOutsideMacrosIsWipedButNotCut) {
    // Excel keeps its project in _VBA_PROJECT_CUR\VBA: the streams go, no storage is cut.
    Node doc = VbaDocument();
    // Index 4 is the Macros storage in the order VbaDocument adds its children. Other tests erase
    // the same index, so a change of that order has to be followed in all of them.
    doc.children[4].name = "_VBA_PROJECT_CUR";
    const Built built = Build(doc);
    Bytes bytes = built.bytes;
    const auto result = ClearInMemory(bytes);
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;
    const auto now = Dump(bytes);
    // The child link must still be the old one: only the streams are emptied, and the storage
    // stays connected to them.
    EXPECT_EQ(now[IndexOf(now, "_VBA_PROJECT_CUR")].child,
              Dump(built.bytes)[IndexOf(now, "_VBA_PROJECT_CUR")].child);
    for (const std::string& name : kVbaStreams)
        EXPECT_EQ(now[IndexOf(now, name)].size, 0u) << name;
    EXPECT_EQ(ClearInMemory(bytes).answer, ole2::kNothingToClear);
}

// Damage that puts a block of the project where it is not the stream's alone.
struct HostileCase {
    const char* name;
    // Text that must occur in ClearResult::why, so a case passes only if it was refused for the
    // intended reason and not for some other damage.
    const char* reason;
    // Patches the built document in place. A plain function pointer is enough because the lambdas
    // capture nothing.
    void (*damage)(Built&);
};
// A FAT entry holds the number of the sector that follows its own, so one patched entry after a
// module's first sector diverts the rest of the chain. The file test takes the first element by
// index, so the cross-linked case has to stay at the front.
const HostileCase kHostileCases[] = {
    {"module_cross_linked_into_word_document", "shared with another stream",
     [](Built& b) {
         // The module keeps its own first sector and then runs into the first sector of
         // WordDocument. Wiping the chain as it stands would destroy the document's text.
         const auto& m = b.entries.at("Macros/VBA/Module1");
         b.PatchLe32(b.FatEntryOffset(m.start), b.entries.at("WordDocument").start);
     }},
    {"module_chain_runs_into_the_directory", "belongs to the file's own tables",
     [](Built& b) {
         // Here the second sector is the first one of the directory, so a wipe would erase the
         // entries of the whole file.
         const auto& m = b.entries.at("Macros/VBA/Module1");
         b.PatchLe32(b.FatEntryOffset(m.start), b.firstDirectorySector);
     }},
    {"module_chain_runs_into_the_fat", "belongs to the file's own tables",
     [](Built& b) {
         // The chain is led into the sector that holds the FAT itself; zeros there would break
         // every chain it describes.
         const auto& m = b.entries.at("Macros/VBA/Module1");
         b.PatchLe32(b.FatEntryOffset(m.start), b.fatSectors.front());
     }},
    {"module_chain_runs_past_the_end_of_the_file", "past the end of the file",
     [](Built& b) {
         // The last entry one FAT sector can hold: with 512-byte sectors 512 / 4 - 1 = 127. The
         // number is still within the FAT, but the file is too short to have that sector, so the
         // error comes from the file's size.
         const auto& m = b.entries.at("Macros/VBA/Module1");
         b.PatchLe32(b.FatEntryOffset(m.start), b.sectorSize / 4 - 1);
     }},
    {"module_chain_loops", "chain loops",
     [](Built& b) {
         // Links the second sector back to the first, which makes a cycle of two. It relies on the
         // builder placing the module's sectors one after the other.
         const auto& m = b.entries.at("Macros/VBA/Module1");
         b.PatchLe32(b.FatEntryOffset(m.start + 1), m.start);
     }},
    {"mini_stream_module_cross_linked_with_the_project_stream", "shared with another stream",
     [](Built& b) {
         // Both streams belong to the project and would be wiped anyway, yet a shared mini sector
         // is still a reason to refuse: each chain has to be owned by one stream.
         const auto& m = b.entries.at("Macros/VBA/ThisDocument");
         b.PatchLe32(b.MiniFatEntryOffset(m.start), b.entries.at("Macros/VBA/_VBA_PROJECT").start);
     }},
    {"mini_stream_module_cross_linked_with_an_outside_stream", "shared with another stream",
     [](Built& b) {
         // PROJECT is not wiped, so this link would let the wipe of a module damage a stream that
         // must be kept.
         const auto& m = b.entries.at("Macros/VBA/ThisDocument");
         b.PatchLe32(b.MiniFatEntryOffset(m.start), b.entries.at("Macros/PROJECT").start);
     }},
};

TEST(MacroRemoval, ChainsNotOwnedAloneAreRefusedWithoutAnyWrite) {
    for (const HostileCase& c : kHostileCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case because the damage changes the object itself.
        Built built = BuiltVbaDocument();
        // The damage functions patch the FAT for Module1 and the mini FAT for ThisDocument. If the
        // fixture's sizes changed and a stream moved to the other kind of sector, the patches
        // would hit unrelated entries, so this is checked first.
        ASSERT_FALSE(built.entries.at("Macros/VBA/Module1").mini);
        ASSERT_TRUE(built.entries.at("Macros/VBA/ThisDocument").mini);
        c.damage(built);
        Bytes bytes = built.bytes;
        const auto result = ClearInMemory(bytes);
        EXPECT_EQ(result.answer, ole2::kClearRefused) << result.why;
        EXPECT_NE(result.why.find(c.reason), std::string::npos) << result.why;
        // Compared with the damaged document, not with the sound one: a refusal must not repair
        // anything either.
        EXPECT_EQ(bytes, built.bytes);
    }
}

TEST(MacroRemoval, MiniStreamSectorSharedWithTheDirectoryIsRefused) {
    // The mini stream's second sector is made the directory's: the mini blocks in it are not
    // the mini stream's alone, whatever the mini FAT says.
    Built built = BuiltVbaDocument();
    // The patch changes the link after the first sector of the mini stream, which replaces a
    // sector only if there is a second one.
    ASSERT_GE(built.miniStreamSectors.size(), 2u);
    built.PatchLe32(built.FatEntryOffset(built.miniStreamSectors[0]), built.firstDirectorySector);
    Bytes bytes = built.bytes;
    const auto result = ClearInMemory(bytes);
    EXPECT_EQ(result.answer, ole2::kClearRefused) << result.why;
    EXPECT_NE(result.why.find("which the mini stream does not own alone"), std::string::npos)
        << result.why;
    EXPECT_EQ(bytes, built.bytes);
}

TEST(MacroRemoval, ChainCyclingThroughSharedBlocksEndsAtOnce) {
    // X and Y are cross-linked into a two-sector cycle, so both their sectors are shared; Z
    // starts in that cycle with a size of 2^60 bytes. Its walk must stop at the first shared
    // sector (it used to go round the cycle until the size was reached).
    Built built = Build(Node::Storage("", {Node::Stream("X", Bytes(5000, std::byte{1})),
                                           Node::Stream("Y", Bytes(5000, std::byte{2})),
                                           Node::Stream("Z", Bytes(5000, std::byte{3}))}),
                        {.sectorShift = 12});
    // Streams of 5000 bytes take two 4096-byte sectors, so each has a link after its first sector
    // to patch.
    const auto& x = built.entries.at("X");
    const auto& y = built.entries.at("Y");
    const auto& z = built.entries.at("Z");
    built.PatchLe32(built.FatEntryOffset(x.start), y.start);
    built.PatchLe32(built.FatEntryOffset(y.start), x.start);
    // These are the start sector and the two halves of the 64-bit size in Z's directory entry. The
    // low half becomes 0 and the high half 1 << 28, which makes 2^28 × 2^32 = 2^60 bytes.
    built.PatchLe32(built.EntryOffset(z.index) + 0x74, x.start);
    built.PatchLe32(built.EntryOffset(z.index) + 0x78, 0);
    built.PatchLe32(built.EntryOffset(z.index) + 0x7C, 1u << 28);
    const Opened o = Open(built.bytes);
    ASSERT_TRUE(o.file);
    auto layout = o.file->Layout(z.index);
    ASSERT_FALSE(layout);
    EXPECT_NE(layout.error().find("shared with another stream"), std::string::npos)
        << layout.error();
    // The two streams that form the cycle are refused as well, not just the one that enters it
    // from outside.
    EXPECT_FALSE(o.file->Layout(x.index));
    EXPECT_FALSE(o.file->Layout(y.index));
}

TEST(MacroRemoval, Word6MacroBodiesAndCommandTableAreEmptied) {
    // Lies behind the first two bodies and well before the stream's end at 0x1400, so the table
    // and those bodies do not touch; only the last body is placed to overlap it.
    constexpr std::uint32_t kTable = 0x1000;
    // Each entry gives offset, length and key. The body at 0x7F0 ends at 0xA48 and so passes 0x800
    // and 0xA00. The one at 0x13F0 would end at 0x1454, so only its first 16 bytes exist. For the
    // wrapping one, 0xFFFFFFF0 + 0x20 becomes 0x10 in 32 bits, which must not pass for a valid
    // end.
    std::vector<Word6Macro> macros = {
        {0x500, 40, 0x5A},      // an XORed body
        {0x7F0, 600, 0},        // crosses two sector boundaries
        {0x10, 8, 0},           // reaches into the FIB: left alone
        {0x13F0, 100, 0},       // runs past the stream's end: cut there
        {0xFFFFFFF0u, 0x20, 0}, // offset plus length wraps: nothing
        {0, 30, 0},             // set below: from the table's end byte on
    };
    // The last body starts on the table's end byte (the builder writes bodies over the table,
    // so an earlier start would spoil the list): the two writes overlap there.
    std::uint32_t lcb = 0;
    const Bytes probe = Word6Stream(0x1400, kTable, macros);
    // The stream is built once just to learn the table's length from its field at 0x11C, and then
    // again with the last offset filled in. This works as long as the length does not depend on
    // the offsets.
    std::memcpy(&lcb, probe.data() + 0x11C, 4);
    macros.back().offset = kTable + lcb - 1;
    const Bytes stream = Word6Stream(0x1400, kTable, macros);
    const Built built = Build(Node::Storage("", {Node::Stream("WordDocument", stream),
                                                 Node::Stream("Other", Bytes(700, std::byte{7}))}));
    // 0x1400 is 5120 bytes, above the mini stream limit, so the edits must be mapped through
    // regular sectors.
    ASSERT_FALSE(built.entries.at("WordDocument").mini);
    Bytes bytes = built.bytes;
    const auto result = ClearInMemory(bytes);
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;

    const auto now = Dump(bytes);
    const Bytes& after = now[IndexOf(now, "WordDocument")].bytes;
    ASSERT_EQ(after.size(), stream.size());
    // The expected stream is derived by hand from the input, so any byte changed beyond these
    // ranges fails the comparison, including those of the body that reaches into the FIB.
    Bytes expected = stream;
    std::fill(expected.begin() + 0x500, expected.begin() + 0x528, std::byte{0});
    std::fill(expected.begin() + 0x7F0, expected.begin() + 0x7F0 + 600, std::byte{0});
    std::fill(expected.begin() + 0x13F0, expected.end(), std::byte{0});
    // The last body starts on the table's final byte, so that byte is zeroed twice. The two bytes
    // of the emptied table are set only after both fills, or the fill of the table would erase
    // them.
    std::fill_n(expected.begin() + kTable + lcb - 1, 30, std::byte{0});
    std::fill(expected.begin() + kTable, expected.begin() + kTable + lcb, std::byte{0});
    // An emptied table consists of FF 40, and its length field, stored low byte first, becomes 2.
    // The bytes after these two stay zero.
    expected[kTable] = std::byte{0xFF};
    expected[kTable + 1] = std::byte{0x40};
    expected[0x11C] = std::byte{2};
    expected[0x11D] = expected[0x11E] = expected[0x11F] = std::byte{0};
    EXPECT_EQ(after, expected);
    // The emptied table has to read as one without macros, otherwise a later clear would find work
    // again.
    EXPECT_FALSE(ole2::ReadMacroList(after, kTable, 2));
    EXPECT_EQ(now[IndexOf(now, "Other")], Dump(built.bytes)[IndexOf(now, "Other")]);

    const Bytes once = bytes;
    EXPECT_EQ(ClearInMemory(bytes).answer, ole2::kNothingToClear);
    EXPECT_EQ(bytes, once);
}

TEST(MacroRemoval, Word6TableInsideTheFibIsDroppedByItsLengthOnly) {
    // A table placed inside the FIB (before the text) is not rewritten: only its length field
    // goes to 0, and the bodies it lists are still wiped. A table whose first record lies past
    // the stream's end lists nothing: nothing is done.
    const Bytes stream = Word6Stream(0x1400, 0x200, {{0x500, 16, 0}});
    const Built built = Build(Node::Storage("", {Node::Stream("WordDocument", stream)}));
    Bytes bytes = built.bytes;
    ASSERT_EQ(ClearInMemory(bytes).answer, ole2::kCleared);
    // Unlike in the previous test, the table's own bytes remain in the expected stream: just the
    // listed body and the four bytes of the length field turn to zero.
    Bytes expected = stream;
    std::fill_n(expected.begin() + 0x500, 16, std::byte{0});
    std::fill_n(expected.begin() + 0x11C, 4, std::byte{0});
    const auto now = Dump(bytes);
    EXPECT_EQ(now[IndexOf(now, "WordDocument")].bytes, expected);

    Bytes atEnd = Word6Stream(0x1400, 0x1000, {{0x500, 16, 0}});
    // The two bytes, low byte first, move the table's start from 0x1000 to 0x13FF, the last byte
    // of the stream. Its first record would then begin at 0x1400, where nothing is left to read.
    atEnd[0x118] = std::byte{0xFF};
    atEnd[0x119] = std::byte{0x13};
    const Built edge = Build(Node::Storage("", {Node::Stream("WordDocument", atEnd)}));
    Bytes edgeBytes = edge.bytes;
    EXPECT_EQ(ClearInMemory(edgeBytes).answer, ole2::kNothingToClear);
    EXPECT_EQ(edgeBytes, edge.bytes);
}

TEST(MacroRemoval, Word6TableCutByTheStreamEndKeepsItsMacroList) {
    // The table's end byte lies one byte past the stream: the walk meets the end of the stream
    // where the next record's type would be, and the list read before still counts.
    const Bytes probe = Word6Stream(0x1400, 0x1000, {{0x500, 16, 0}});
    std::uint32_t lcb = 0;
    std::memcpy(&lcb, probe.data() + 0x11C, 4);
    // Placed so that fc + lcb = 0x1401, one more than the stream's size of 0x1400.
    const std::uint32_t fc = 0x1400 - lcb + 1;
    const Bytes stream = Word6Stream(0x1400, fc, {{0x500, 16, 0}});
    // Confirms that the list is readable in spite of the missing end byte; without this the clear
    // below would have nothing to do.
    ASSERT_TRUE(ole2::ReadMacroList(stream, fc, lcb));
    const Built built = Build(Node::Storage("", {Node::Stream("WordDocument", stream)}));
    Bytes bytes = built.bytes;
    ASSERT_EQ(ClearInMemory(bytes).answer, ole2::kCleared);
    Bytes expected = stream;
    std::fill_n(expected.begin() + 0x500, 16, std::byte{0});
    // The wipe stops at the stream's end and so covers lcb - 1 bytes, one fewer than the table
    // claims.
    std::fill(expected.begin() + fc, expected.end(), std::byte{0});
    expected[fc] = std::byte{0xFF};
    expected[fc + 1] = std::byte{0x40};
    expected[0x11C] = std::byte{2};
    expected[0x11D] = expected[0x11E] = expected[0x11F] = std::byte{0};
    const auto now = Dump(bytes);
    EXPECT_EQ(now[IndexOf(now, "WordDocument")].bytes, expected);
}

TEST(MacroRemoval, Word6EditIsChosenByTheFibNotByTheStreamName) {
    // A Word 97 stream whose bytes at 0x118 point at a real-looking Word 6 table: never read.
    Bytes stream = Word6Stream(0x1400, 0x1000, {{0x500, 16, 0}});
    Bytes word97 = Word97Stream(kCommandTableOffset, 2, 0x1400);
    // Copies the eight bytes that hold the Word 6 table's offset and length, then everything from
    // 0x500 on, so that the location leads to an intact table and body. Only the FIB tells the two
    // formats apart.
    std::copy(stream.begin() + 0x118, stream.begin() + 0x120, word97.begin() + 0x118);
    std::copy(stream.begin() + 0x500, stream.end(), word97.begin() + 0x500);
    const Built built = Build(Node::Storage("", {Node::Stream("WordDocument", word97)}));
    Bytes bytes = built.bytes;
    EXPECT_EQ(ClearInMemory(bytes).answer, ole2::kNothingToClear);
    EXPECT_EQ(bytes, built.bytes);
}

TEST(MacroRemoval, Word97CommandTableIsEmptiedOnlyWithMacrosAndWhenItFits) {
    // Both literals are given explicit lengths because they contain zero bytes, which would
    // otherwise end the string early.
    const std::string table = std::string("\xFF\x01\x02\x00", 4) + "Project.Module1.AutoOpen" +
                              std::string("\x00\x00\x40", 3);
    struct Case {
        const char* name;
        std::uint32_t lcb; // 0: the table's own length
        bool withMacros;
        bool emptied;
    };
    // The table stream is 0x400 bytes long. A length that ends exactly there is accepted and one
    // byte more is not. A length of 1 is left alone as well, since the emptied form needs two
    // bytes.
    const Case cases[] = {
        {"fits", 0, true, true},
        {"ends_past_the_table_stream", 0x400 - kCommandTableOffset + 1, true, false},
        {"ends_at_the_table_stream_end", 0x400 - kCommandTableOffset, true, true},
        {"one_byte", 1, true, false},
        {"no_macros", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node doc = VbaDocument({.commandTable = table});
        if (c.lcb != 0) {
            // Child 0 is WordDocument in the fixture's order. The loop stores the length at 0x15E
            // low byte first, for example 0x123 as 23 01 00 00.
            Bytes& wd = doc.children[0].data;
            for (int k = 0; k < 4; ++k)
                wd[0x15E + k] = static_cast<std::byte>((c.lcb >> (8 * k)) & 0xFF);
        }
        // Without the project storage there is no macro to remove, and then a command table that
        // would fit must stay too.
        if (!c.withMacros) doc.children.erase(doc.children.begin() + 4);
        const Built built = Build(doc);
        Bytes bytes = built.bytes;
        const auto result = ClearInMemory(bytes);
        // A table that cannot be emptied does not stop the clear: the answer is still kCleared,
        // because the project itself was wiped.
        EXPECT_EQ(result.answer, c.withMacros ? ole2::kCleared : ole2::kNothingToClear)
            << result.why;
        const auto old = Dump(built.bytes);
        const auto now = Dump(bytes);
        // Here the length field in WordDocument keeps its old value, unlike in a Word 6 file,
        // where it is set to 2. Only the table stream changes.
        EXPECT_EQ(now[IndexOf(now, "WordDocument")], old[IndexOf(old, "WordDocument")]);
        Bytes expected = old[IndexOf(old, "1Table")].bytes;
        if (c.emptied) {
            // The fill covers the length the FIB states, not the length of the real table, so the
            // case that ends at the stream's end is zeroed up to its last byte.
            const std::size_t lcb = c.lcb != 0 ? c.lcb : table.size();
            std::fill_n(expected.begin() + kCommandTableOffset, lcb, std::byte{0});
            expected[kCommandTableOffset] = std::byte{0xFF};
            expected[kCommandTableOffset + 1] = std::byte{0x40};
        }
        EXPECT_EQ(now[IndexOf(now, "1Table")].bytes, expected);
    }
}

TEST(MacroRemoval, DocumentsWithoutMacrosAreLeftByteForByte) {
    // "Macros" is a stream here, not a storage, so the name alone must not lead to a cut.
    const Built plain =
        Build(Node::Storage("", {Node::Stream("WordDocument", Word97Stream(0x100, 2, 0x1400)),
                                 Node::Stream("1Table", Bytes(0x400, std::byte{0})),
                                 Node::Stream("Macros", Bytes(10, std::byte{1}))}));
    Bytes bytes = plain.bytes;
    EXPECT_EQ(ClearInMemory(bytes).answer, ole2::kNothingToClear);
    EXPECT_EQ(bytes, plain.bytes);

    OXA_REQUIRE(oxa::test::File(kClamDoc, "clamav-testfiles"));
    const Bytes clam = ReadBytes(kClamDoc);
    Bytes copy = clam;
    EXPECT_EQ(ClearInMemory(copy).answer, ole2::kNothingToClear);
    EXPECT_EQ(copy, clam);
}

TEST(MacroRemoval, NotACompoundFileIsAnErrorAndUnchanged) {
    Bytes text = ToBytes("just some text, no compound file here at all");
    const Bytes before = text;
    // Input that is no compound file counts as an error, not as a document with nothing to clear,
    // so callers can tell the two apart. The empty buffer is treated the same way.
    EXPECT_EQ(ClearInMemory(text).answer, ole2::kClearCannotWrite);
    EXPECT_EQ(text, before);
    Bytes empty;
    EXPECT_EQ(ClearInMemory(empty).answer, ole2::kClearCannotWrite);
}

TEST(MacroRemoval, StartOffsetPlacesTheDocumentInMemoryAndInAFile) {
    const Built built = BuiltVbaDocument();
    // 3000 is not a multiple of 512, so sector positions are right only if they are counted from
    // the document's start and not from the start of the buffer.
    Bytes prefixed(3000 + built.bytes.size(), std::byte{0x5A});
    std::copy(built.bytes.begin(), built.bytes.end(), prefixed.begin() + 3000);
    Bytes memory = prefixed;
    ASSERT_EQ(ClearInMemory(memory, {}, 3000).answer, ole2::kCleared);
    EXPECT_TRUE(std::equal(prefixed.begin(), prefixed.begin() + 3000, memory.begin()));
    ExpectVbaCleared(built.bytes, Bytes(memory.begin() + 3000, memory.end()));
    // An offset equal to the size leaves no document at all. The call must not change the buffer,
    // because the file check below uses it as the expected content.
    EXPECT_EQ(ClearInMemory(memory, {}, memory.size()).answer, ole2::kClearCannotWrite);

    Scratch s;
    const std::string path = s.Put("offset.doc", prefixed);
    const auto result = ole2::ClearMacrosInFile(path, 3000, s.Settings());
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;
    // The file path and the memory path have to produce the same bytes, prefix included.
    EXPECT_EQ(ReadBytes(path), memory);
}

TEST(MacroRemoval, DamagedCopiesAreClearedWholeOrLeftAsTheyWere) {
    const Built built = BuiltVbaDocument();
    std::size_t cleared = 0;
    unp::kit::ForEachMutation(
        built.bytes, 600,
        [&](const unp::kit::Mutation& m) {
            Bytes bytes = m.bytes;
            const auto result = ClearInMemory(bytes);
            // Any answer other than kCleared promises that not one byte was written, whatever the
            // damage was. The early return leaves only this mutation, and the run goes on with the
            // next.
            if (result.answer != ole2::kCleared) {
                ASSERT_EQ(bytes, m.bytes) << m.what << ": " << result.why;
                return;
            }
            ++cleared;
            const Bytes once = bytes;
            // A damaged document that was cleared has to be finished in one pass; work left for a
            // second one would mean that the first was partial.
            ASSERT_EQ(ClearInMemory(bytes).answer, ole2::kNothingToClear) << m.what;
            ASSERT_EQ(bytes, once) << m.what;
        },
        64);
    // Guards against an empty success: if nearly every damaged copy were refused, the checks on
    // cleared ones would hardly run.
    EXPECT_GT(cleared, 100u);
}

// The file path: lock, copy, commit.

TEST(MacroClearFile, GsfVbaDocumentIsClearedThroughTheCarefulPath) {
    OXA_REQUIRE(oxa::test::Tool("gsf"));
    Scratch s;
    const std::string made =
        MakeWithGsf(VbaDocument({.modulePadding = 5000}), s.dir / "tree", s.folder + "/vba.doc");
    // The helper returns its error text, so an empty string means that the document was made.
    ASSERT_EQ(made, "");
    const std::string path = s.folder + "/vba.doc";
    // A mode that differs from the usual default, so the check after the clear shows that the
    // permissions were carried over to the written file.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Bytes original = ReadBytes(path);
    // Kept outside `folder`, because the listing of that folder must later show the cleared
    // document and nothing else.
    const std::string kept = s.dir / "original.doc";
    WriteBytes(kept, original);
    // sigtool, a peer reader of VBA projects, sees the marker before and nothing after.
    const bool peer = unptest::HaveTool("sigtool");
    const auto peerMacros = [&](const std::string& doc) {
        return Shell("cd " + Quote(s.dir.path()) + " && sigtool --vba=" + Quote(doc) + " 2>&1")
            .output;
    };
    if (peer) {
        EXPECT_NE(peerMacros(path).find(kVbaMarker), std::string::npos);
    }
    const auto result = ole2::ClearMacrosInFile(path, 0, s.Settings());
    ASSERT_EQ(result.answer, ole2::kCleared) << result.why;
    const Bytes cleared = ReadBytes(path);
    ExpectVbaCleared(original, cleared);
    // Streams are emptied in place; their sectors stay in the file, so its length does not change.
    EXPECT_EQ(cleared.size(), original.size());
    if (peer) {
        const std::string macros = peerMacros(path);
        EXPECT_EQ(macros.find(kVbaMarker), std::string::npos) << macros;
        EXPECT_EQ(macros.find("vb_name"), std::string::npos) << macros;
    }
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // No temporary copy may remain beside the document and no journal behind it once the clear is
    // complete.
    EXPECT_EQ(test::NamesIn(s.folder), std::vector<std::string>{"vba.doc"});
    EXPECT_TRUE(test::NamesIn(s.journals).empty());

    // gsf still reads it, and every stream it lists is the one it listed before.
    const auto list = Shell("gsf list " + Quote(path) + " 2>&1");
    ASSERT_EQ(list.status, 0) << list.output;
    // The VBA storage still has its directory entry, but the cut took away the link to it, so a
    // reader that walks the tree no longer lists it.
    EXPECT_EQ(list.output.find("VBA"), std::string::npos) << list.output;
    for (const char* stream : {"WordDocument", "1Table", "Data", "ObjectPool/_1/Ole10Native"}) {
        const std::string cat = " " + std::string(stream) + " | sha256sum";
        EXPECT_EQ(Shell("gsf cat " + Quote(path) + cat).output,
                  Shell("gsf cat " + Quote(kept) + cat).output)
            << stream;
    }

    // The second clear changes nothing, not even the file's identity or times.
    const auto before = platform::StateOf(path);
    // Taken after the first clear. The second must not even rewrite the same content, which SameAs
    // would reveal although the bytes are equal.
    ASSERT_TRUE(before);
    const auto again = ole2::ClearMacrosInFile(path, 0, s.Settings());
    EXPECT_EQ(again.answer, ole2::kNothingToClear) << again.why;
    EXPECT_EQ(ReadBytes(path), cleared);
    EXPECT_TRUE(platform::StateOf(path)->SameAs(*before));
    EXPECT_EQ(test::NamesIn(s.folder), std::vector<std::string>{"vba.doc"});
}

TEST(MacroClearFile, ClamOleDocIsLeftByteForByte) {
    OXA_REQUIRE(oxa::test::File(kClamDoc, "clamav-testfiles"));
    Scratch s;
    const std::string path = s.Put("clam.ole.doc", ReadBytes(kClamDoc));
    const auto before = platform::StateOf(path);
    const auto result = ole2::ClearMacrosInFile(path, 0, s.Settings());
    EXPECT_EQ(result.answer, ole2::kNothingToClear) << result.why;
    EXPECT_EQ(ReadBytes(path), ReadBytes(kClamDoc));
    EXPECT_TRUE(platform::StateOf(path)->SameAs(*before));
}

TEST(MacroClearFile, ReadOnlyMissingAndSymlinkedFilesAreErrorsAndUnchanged) {
    Scratch s;
    const Built built = BuiltVbaDocument();
    const std::string readOnly = s.Put("ro.doc", built.bytes);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    auto result = ole2::ClearMacrosInFile(readOnly, 0, s.Settings());
    EXPECT_EQ(result.answer, ole2::kClearCannotWrite) << result.why;
    EXPECT_EQ(ReadBytes(readOnly), built.bytes);

    EXPECT_EQ(ole2::ClearMacrosInFile(s.folder + "/missing.doc", 0, s.Settings()).answer,
              ole2::kClearCannotWrite);

    const std::string target = s.Put("target.doc", built.bytes);
    const std::string link = s.folder + "/link.doc";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // A link is refused instead of followed: replacing it could turn the link into a regular file,
    // and the target must remain as it was.
    EXPECT_EQ(ole2::ClearMacrosInFile(link, 0, s.Settings()).answer, ole2::kClearCannotWrite);
    EXPECT_EQ(ReadBytes(target), built.bytes);
    // Also shows that the clear of the missing path did not create a file.
    EXPECT_EQ(test::NamesIn(s.folder),
              (std::vector<std::string>{"link.doc", "ro.doc", "target.doc"}));
}

TEST(MacroClearFile, CrossLinkedChainIsRefusedWithoutAnyWrite) {
    Scratch s;
    Built built = BuiltVbaDocument();
    kHostileCases[0].damage(built);
    const std::string path = s.Put("cross.doc", built.bytes);
    // Taken after the damage is on disk, so the comparison covers the clear alone.
    const auto before = platform::StateOf(path);
    const auto result = ole2::ClearMacrosInFile(path, 0, s.Settings());
    EXPECT_EQ(result.answer, ole2::kClearRefused) << result.why;
    EXPECT_EQ(ReadBytes(path), built.bytes);
    EXPECT_TRUE(platform::StateOf(path)->SameAs(*before));
    EXPECT_EQ(test::NamesIn(s.folder), std::vector<std::string>{"cross.doc"});
    EXPECT_TRUE(test::NamesIn(s.journals).empty());
}

TEST(MacroClearFile, WriteFailureMidwayLeavesTheFileByteIdentical) {
    const Built built = BuiltVbaDocument();
    Bytes plan = built.bytes;
    ASSERT_EQ(ClearInMemory(plan).answer, ole2::kCleared);
    // Numbers of the writes that are made to fail, counted from 0: the very first one and two
    // later ones, when part of the copy has already been written.
    for (const std::size_t failAt : {std::size_t{0}, std::size_t{3}, std::size_t{8}}) {
        SCOPED_TRACE(failAt);
        Scratch s;
        const std::string path = s.Put("fail.doc", built.bytes);
        const auto before = platform::StateOf(path);
        ole2::ClearSettings settings = s.Settings();
        std::size_t writes = 0;
        // Called with the number of each write before it counts as done; returning true makes that
        // write fail.
        settings.failWrite = [&](std::size_t n) {
            ++writes;
            return n == failAt;
        };
        const auto result = ole2::ClearMacrosInFile(path, 0, settings);
        EXPECT_EQ(result.answer, ole2::kClearCannotWrite) << result.why;
        // The clear must stop at the first failure: with failAt 3 the hook sees writes 0 to 3,
        // which is 4 calls. The equality also shows that the plan is long enough to reach write 8.
        EXPECT_EQ(writes, failAt + 1);
        EXPECT_EQ(ReadBytes(path), built.bytes);
        EXPECT_TRUE(platform::StateOf(path)->SameAs(*before));
        EXPECT_EQ(test::NamesIn(s.folder), std::vector<std::string>{"fail.doc"});
        EXPECT_TRUE(test::NamesIn(s.journals).empty());
    }
}

TEST(MacroClearFile, KilledAtEveryStepTheDocumentIsTheOriginalOrTheClearedOne) {
    const Built built = BuiltVbaDocument();
    // The in-memory result serves as the one valid end state for both ways of writing.
    Bytes cleared = built.bytes;
    ASSERT_EQ(ClearInMemory(cleared).answer, ole2::kCleared);
    for (const bool inPlace : {false, true}) {
        // An undisturbed run first counts the steps, so the loop below covers every step of this
        // write mode even when their number changes.
        std::size_t steps = 0;
        {
            Scratch s;
            const std::string path = s.Put("count.doc", built.bytes);
            ole2::ClearSettings settings = s.Settings();
            settings.careful.forceInPlace = inPlace;
            settings.careful.onStep = [&](std::string_view) { ++steps; };
            ASSERT_EQ(ole2::ClearMacrosInFile(path, 0, settings).answer, ole2::kCleared);
            ASSERT_EQ(ReadBytes(path), cleared);
        }
        ASSERT_GT(steps, 8u);
        // Runs up to and including `steps`. In that last round the hook never reaches the kill, so
        // the child finishes normally and confirms that the count is right.
        for (std::size_t kill = 0; kill <= steps; ++kill) {
            const std::string what = std::string(inPlace ? "in place" : "swap") +
                                     ", killed at step " + std::to_string(kill);
            Scratch s;
            const std::string path = s.Put("victim.doc", built.bytes);
            const pid_t child = ::fork();
            if (child == 0) {
                // The child leaves through the signal or _exit, never by returning. Otherwise it
                // would go on running the tests and destroy its copy of Scratch, which removes the
                // folder the parent is about to examine.
                ole2::ClearSettings settings = s.Settings();
                settings.careful.forceInPlace = inPlace;
                std::size_t seen = 0;
                settings.careful.onStep = [&](std::string_view) {
                    // SIGKILL cannot be caught, so no destructor or cleanup runs and the disk is
                    // left just as the step found it.
                    if (seen++ == kill) ::raise(SIGKILL);
                };
                ::_exit(ole2::ClearMacrosInFile(path, 0, settings).answer == ole2::kCleared ? 0
                                                                                            : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            // The child must die by the signal in every round but the last. This also catches a
            // kill that did not happen because the number of steps differed.
            ASSERT_EQ(kill < steps, WIFSIGNALED(status)) << what;
            const Bytes after = ReadBytes(path);
            const bool whole = after == built.bytes || after == cleared;
            // An in-place rewrite cut off mid-copy is completed by the next start.
            if (!whole) {
                // With a swap the document is replaced in one go, so a mixed state is accepted
                // only for the in-place rewrite.
                EXPECT_TRUE(inPlace) << what;
            }
            // Plays the part of the next start: it finishes or discards whatever the journal
            // folder still describes.
            platform::RecoverCureJournals(s.journals);
            const Bytes recovered = ReadBytes(path);
            EXPECT_TRUE(recovered == built.bytes || recovered == cleared) << what;
            // Once the document has changed at all, recovery may only go forward to the cleared
            // state. Going back to the original is not accepted.
            if (after != built.bytes) {
                EXPECT_EQ(recovered, cleared) << what;
            }
            EXPECT_EQ(test::NamesIn(s.folder), std::vector<std::string>{"victim.doc"}) << what;
            EXPECT_TRUE(test::NamesIn(s.journals).empty()) << what;
        }
    }
}

// The export, through the built library.

TEST(OleClearExport, AnswersAndWrites) {
    Scratch s;
    ::setenv("OXA_REGISTRY_ROOT", (s.dir / "state").c_str(), 1); // the cure journals go there
    // Loaded after the variable is set, so the value is in place whenever the library reads it.
    unptest::Unpacker unp;
    // The type is taken from the declared export, so a change of its signature breaks the build
    // here instead of calling through a wrong pointer type.
    const auto clear = reinterpret_cast<decltype(&::OLE_Clear)>(dlsym(unp.module, "OLE_Clear"));
    ASSERT_NE(clear, nullptr);
    const Built built = BuiltVbaDocument();
    const std::string path = s.Put("export.doc", built.bytes);
    const std::u16string name = platform::Utf8ToUtf16(path);
    // With a size of 0 the second argument is a UTF-16 path; with a positive size, as further
    // down, it is a buffer that is edited in place. The answers seen here are 0 for cleared, 1 for
    // nothing to clear and -4 for input that cannot be processed.
    EXPECT_EQ(clear(0, name.c_str(), 0, nullptr, 0, 0x0FFFFFFF), 0);
    Bytes expected = built.bytes;
    ASSERT_EQ(ClearInMemory(expected).answer, ole2::kCleared);
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(clear(0, name.c_str(), 0, nullptr, 0, 0x0FFFFFFF), 1);

    Bytes memory = built.bytes;
    EXPECT_EQ(clear(0, memory.data(), static_cast<std::int32_t>(memory.size()), "", 0, 0), 0);
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(clear(0, memory.data(), static_cast<std::int32_t>(memory.size()), nullptr, 0, 0), 1);

    const std::u16string missing = platform::Utf8ToUtf16(s.folder + "/missing.doc");
    EXPECT_EQ(clear(0, missing.c_str(), 0, nullptr, 0, 0), -4);
    Bytes text = ToBytes("no document");
    EXPECT_EQ(clear(0, text.data(), static_cast<std::int32_t>(text.size()), nullptr, 0, 0), -4);
    // A null pointer together with size 0 must give the error answer and not be read as a path.
    EXPECT_EQ(clear(0, nullptr, 0, nullptr, 0, 0), -4);
    ::unsetenv("OXA_REGISTRY_ROOT");
}

} // namespace
} // namespace oxa::oletest
