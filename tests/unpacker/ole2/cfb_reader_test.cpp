// The compound-file reader and the OLE family's walk over files from the test builder (each
// checked against olefile), files made by `gsf createole`, and the Debian test documents;
// hostile tables built by patching well-formed files field by field.
#include "cfb_builder.h"
#include "mutation.h"
#include "ole2/compound_file.h"
#include "ole2/ole_family.h"
#include "oxa/test/scratch_folder.h"
#include "support.h"
#include "walk.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace oxa::oletest {
namespace {

namespace unp = oxa::unp;
namespace cfb = oxa::unp::cfb;
using unptest::Quote;
using unptest::Shell;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kTestFiles = "/usr/share/clamav-testfiles";

// Starts with `head`, the bytes that decide whether the walk takes the stream, and pads to `size`
// with a pattern made from position and seed. The i * 131 part alone repeats every 256 bytes, so
// 512-byte sectors would look alike. The i >> 7 part adds 4 from one such sector to the next, so
// swapped or repeated sectors show up in the content.
Bytes Filled(std::string_view head, std::size_t size, unsigned seed) {
    Bytes b = ToBytes(head);
    for (std::size_t i = b.size(); i < size; ++i)
        b.push_back(static_cast<std::byte>((i * 131 + seed * 17 + (i >> 7)) & 0xFF));
    // Cuts a head longer than `size`; with a shorter head the loop has already reached the exact
    // length.
    b.resize(size);
    return b;
}

// A document with an executable two storages deep (mini stream), a cabinet at the top, a
// large executable (regular sectors), and streams that are neither.
Node NestedDocument() {
    // With 512-byte sectors and a cutoff of 4096, big.exe takes 18 sectors (9000 / 512 rounded up)
    // and WordDocument 10, while x.exe takes 11 mini sectors of 64 bytes and B takes 5. The
    // patches further down count links in these chains, and the tests reach children by position
    // (0 is T, 1 is B, 2 is big.exe, 4 is WordDocument), so a new size or order here must be
    // carried over to them.
    return Node::Storage(
        "",
        {Node::Storage("T", {Node::Storage("S", {Node::Stream("x.exe", Filled("MZ", 700, 1)),
                                                 Node::Stream("notes", Filled("hello", 90, 2))})}),
         Node::Stream("B", Filled("MSCF", 300, 3)), Node::Stream("big.exe", Filled("MZ", 9000, 4)),
         Node::Stream("\x05SummaryInformation", Filled("\xFE\xFF", 400, 5)),
         Node::Stream("WordDocument", Filled("\xEC\xA5", 5000, 6))});
}

// The items the walk must deliver from NestedDocument, by name.
std::map<std::u16string, Bytes> NestedItems(const Node& doc) {
    // The expected bytes come from the tree, not from the built file. `notes`, the summary stream
    // and WordDocument are left out because they start with neither MZ nor MSCF.
    return {{u"T\\S\\x.exe", doc.children[0].children[0].children[0].data},
            {u"B", doc.children[1].data},
            {u"big.exe", doc.children[2].data}};
}

struct BuildCase {
    const char* name;
    Options options;
    bool peerReads = true; // olefile reads only the standard signature and cutoff
};
// The header has room for 109 FAT sector numbers, and a 512-byte DIFAT sector holds 127 more plus
// a link. So 240 FAT sectors need two DIFAT sectors (127 + 4), while 112 need only one, at either
// sector size. With the cutoff at 512, the 700 bytes of x.exe move from mini sectors to regular
// ones.
const BuildCase kBuildCases[] = {
    {"version3", {}},
    {"version4", {.sectorShift = 12}},
    {"difat", {.minFatSectors = 240}},
    {"difat_version4", {.sectorShift = 12, .minFatSectors = 112}},
    {"early_signature", {.oldSignature = true}, false},
    {"small_cutoff", {.cutoff = 512}, false},
};

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// another program gets the path. No folders are made here: a `name` with folders in it needs them
// to exist.
std::string WriteFile(const unptest::ScratchDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Gives nullopt both when the input cannot be made and when the reader refuses the file, so a test
// sees that it did not open but not why.
std::optional<cfb::CompoundFile> OpenBytes(const Bytes& bytes) {
    auto input = unp::Input::FromMemory(bytes, 0);
    if (!input) return std::nullopt;
    auto file = cfb::CompoundFile::Open(*input);
    if (!file) return std::nullopt;
    return std::move(*file);
}

// Brings the walk's backslash paths to the '/' form that the builder, the olefile script and gsf
// use. Other characters keep only their low byte, which is exact for names below U+0100, the \x05
// of the summary stream included.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c == u'\\' ? '/' : static_cast<char>(c));
    return out;
}

// Every stream of the file by its '/' path, read by the reader.
std::map<std::string, std::string> ReaderStreams(const cfb::CompoundFile& file) {
    std::map<std::string, std::string> out;
    const auto& entries = file.entries();
    struct At {
        std::uint32_t entry;
        std::string parent;
    };
    // The walk starts at the root's child, so the root's own name is in no path. Left and right
    // siblings keep the parent's path, and a storage's child gets the path of that storage. The
    // order of visits does not matter, because the map sorts by path.
    std::vector<At> stack{{entries[0].child, ""}};
    std::vector<bool> seen(entries.size());
    while (!stack.empty()) {
        // A copy, because pop_back destroys the element and the pushes below may move the rest.
        const At at = stack.back();
        stack.pop_back();
        // The range check also drops 0xFFFFFFFF, the format's mark for "no entry", which ends a
        // branch. The `seen` check ends the walk when links form a loop.
        if (at.entry >= entries.size() || seen[at.entry]) continue;
        seen[at.entry] = true;
        const auto& e = entries[at.entry];
        const std::string path =
            at.parent.empty() ? Narrow(e.name) : at.parent + "/" + Narrow(e.name);
        stack.push_back({e.left, at.parent});
        stack.push_back({e.right, at.parent});
        if (e.type == cfb::ObjectType::Storage) stack.push_back({e.child, path});
        if (e.type != cfb::ObjectType::Stream) continue;
        auto bytes = file.ReadAll(at.entry, 1u << 30);
        // A stream that cannot be read still gets an entry, with a text that equals no hash, so
        // the comparison fails and shows its path.
        out[path] = bytes ? unptest::HashBytes(bytes->data(), bytes->size()) : "unreadable";
    }
    return out;
}

// The same listing from olefile.
std::map<std::string, std::string> OlefileStreams(const std::string& path) {
    // The hash is printed before the path so that a path with spaces stays whole: the first word
    // is the hash, and the rest of the line is the path.
    const std::string script = "import olefile,hashlib,sys\n"
                               "o=olefile.OleFileIO(sys.argv[1])\n"
                               "for p in o.listdir(streams=True,storages=False):\n"
                               "  d=o.openstream(p).read()\n"
                               "  print(hashlib.sha256(d).hexdigest(), '/'.join(p))\n";
    // The exit status is not looked at here. A run that fails gives a short or empty map, and the
    // caller's comparison reports it.
    const auto run = Shell(std::string(kPython) + " -c " + Quote(script) + " " + Quote(path));
    std::map<std::string, std::string> out;
    std::istringstream lines(run.output);
    std::string hash, name;
    // getline also takes the space between hash and path, which substr(1) drops.
    while (lines >> hash && std::getline(lines, name))
        out[name.substr(1)] = hash;
    return out;
}

TEST(CompoundFile, BuilderFilesReadAsOlefileReadsThem) {
    OXA_REQUIRE(oxa::test::PythonModule("olefile", "python3-olefile"));
    const Node doc = NestedDocument();
    for (const BuildCase& c : kBuildCases) {
        if (!c.peerReads) continue;
        SCOPED_TRACE(c.name);
        const Built built = Build(doc, c.options);
        unptest::ScratchDir dir;
        const auto peer = OlefileStreams(WriteFile(dir, "doc.ole", built.bytes));
        auto file = OpenBytes(built.bytes);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sectorSize(), built.sectorSize);
        const auto ours = ReaderStreams(*file);
        // NestedDocument has six streams; the count keeps two equally empty listings from passing
        // as equal.
        EXPECT_EQ(ours.size(), 6u);
        EXPECT_EQ(ours, peer);
    }
}

TEST(CompoundFile, StreamsAtTheCutoffLiveInSectorsAndBelowItInMiniSectors) {
    // 4096 is the standard cutoff and belongs to the regular side: a stream of exactly 4096 bytes
    // lives in sectors, one of 4095 bytes in the mini stream.
    const Node doc = Node::Storage("", {Node::Stream("at", Filled("a", 4096, 1)),
                                        Node::Stream("below", Filled("b", 4095, 2))});
    const Built built = Build(doc);
    auto file = OpenBytes(built.bytes);
    ASSERT_TRUE(file);
    for (const auto& [path, mini] : {std::pair{"at", false}, std::pair{"below", true}}) {
        SCOPED_TRACE(path);
        const auto layout = file->Layout(built.entries.at(path).index);
        ASSERT_TRUE(layout) << layout.error();
        EXPECT_EQ(layout->mini, mini);
        const auto bytes = file->ReadAll(built.entries.at(path).index, 1 << 20);
        ASSERT_TRUE(bytes);
        // `path` is a const char*, so it is compared through a std::string; == on two pointers
        // would compare addresses.
        EXPECT_EQ(*bytes, path == std::string("at") ? doc.children[0].data : doc.children[1].data);
    }
}

// The family's walk in every input and delivery form the kit offers.
struct WalkMode {
    const char* name;
    unp::kit::WalkOptions options;
};
const WalkMode kWalkModes[] = {
    {"memory_buffers", {}},
    {"file_files", {.fromFile = true, .delivery = unp::kit::Delivery::Files}},
    {"stingy_memory", {.stingy = true}},
    {"stingy_file_files",
     {.fromFile = true, .stingy = true, .delivery = unp::kit::Delivery::Files}},
};

std::map<std::u16string, Bytes> DeliveredByName(const unp::kit::WalkOutcome& walk) {
    std::map<std::u16string, Bytes> out;
    // A name delivered twice leaves one entry here, so a test that must notice repeats has to
    // check the number of items as well.
    for (const auto* item : walk.Delivered())
        out[item->name] = item->bytes;
    return out;
}

TEST(OleFamily, WalkDeliversEmbeddedExecutablesAndCabinetsByStoragePath) {
    const Node doc = NestedDocument();
    for (const BuildCase& c : kBuildCases) {
        // The layouts olefile cannot read are walked too. The expected items are the same for each
        // layout and mode, since neither may change what is delivered.
        const Built built = Build(doc, c.options);
        for (const WalkMode& mode : kWalkModes) {
            SCOPED_TRACE(std::string(c.name) + "/" + mode.name);
            const auto walk = unp::kit::Walk(&unp::OpenOle, built.bytes, mode.options);
            ASSERT_TRUE(walk.opened);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_EQ(walk.exceptions, 0);
            EXPECT_EQ(walk.leftovers, 0u);
            ASSERT_FALSE(walk.items.empty());
            EXPECT_EQ(walk.items[0].code, OXA_UNP_SKIPPED); // no macro text
            EXPECT_EQ(DeliveredByName(walk), NestedItems(doc));
            EXPECT_EQ(walk.items.size(), 4u); // the first item and the three streams, nothing else
        }
    }
}

TEST(OleFamily, WalkOrderIsEntryThenChildThenRightThenLeft) {
    // Names of equal length sort by letter: the balanced tree puts B at the top with A left,
    // C right; the storage C holds an executable.
    const Node doc = Node::Storage(
        "", {Node::Stream("A", Filled("MZ", 80, 1)), Node::Stream("B", Filled("MZ", 80, 2)),
             Node::Storage("C", {Node::Stream("x", Filled("MSCF", 80, 3))})});
    const auto walk = unp::kit::Walk(&unp::OpenOle, Build(doc).bytes);
    std::vector<std::u16string> names;
    for (const auto* item : walk.Delivered())
        names.push_back(item->name);
    // B is reached first and has no child. Its right branch gives the storage C, whose child x is
    // delivered before the left branch gives A.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"C\\x", u"A"}));
}

TEST(OleFamily, StartOffsetMovesTheDocumentsOriginInMemoryAndFile) {
    const Node doc = NestedDocument();
    // 1000 is not a multiple of 512, so a reader that counted sectors from the start of the image
    // instead of the document's origin would land on wrong bytes.
    Bytes image = Filled("stub", 1000, 9);
    const Built built = Build(doc);
    image.insert(image.end(), built.bytes.begin(), built.bytes.end());
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        const auto walk =
            unp::kit::Walk(&unp::OpenOle, image, {.fromFile = fromFile, .startOffset = 1000});
        ASSERT_TRUE(walk.opened);
        EXPECT_EQ(DeliveredByName(walk), NestedItems(doc));
        // An offset equal to the image's size leaves no bytes for a header, so the walk must not
        // open.
        EXPECT_FALSE(unp::kit::Walk(&unp::OpenOle, image,
                                    {.fromFile = fromFile, .startOffset = int32_t(image.size())})
                         .opened);
    }
}

TEST(OleFamily, ExecutableAboveTheItemCapIsTooLargeAndTheWalkGoesOn) {
    const Node doc = NestedDocument();
    // The cap lies between the sizes in the tree: x.exe (700) and B (300) fit, big.exe (9000) does
    // not.
    const auto walk = unp::kit::Walk(&unp::OpenOle, Build(doc).bytes, {.maxItemSize = 1000});
    ASSERT_TRUE(walk.opened);
    std::map<std::u16string, int32_t> codes;
    // Reads all items rather than the delivered ones, because the code of the refused item is what
    // counts here.
    for (const auto& item : walk.items)
        codes[item.name] = item.code;
    EXPECT_EQ(codes[u"big.exe"], OXA_UNP_TOO_LARGE);
    EXPECT_EQ(codes[u"B"], OXA_UNP_ITEM);
    EXPECT_EQ(codes[u"T\\S\\x.exe"], OXA_UNP_ITEM);
    EXPECT_EQ(walk.end, OXA_UNP_END);
}

// Hostile tables, each a patch on a well-formed file.
struct Hostile {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they find sectors and
    // entries through the Built they are given.
    void (*patch)(Built&);
    // When false, the test stops after checking that the walk did not open, and the two fields
    // below are not used.
    bool opens;
    // For a file that opens: the expected code of each named item (absent: not answered).
    std::map<std::u16string, int32_t> codes;
    const char* diagnostic; // a word the diagnostic of the first failed item holds
};

// The number counts regular sectors for a stream at or above the cutoff and mini sectors for one
// below it. It therefore goes with FatEntryOffset in the first case and with MiniFatEntryOffset in
// the second.
std::uint32_t Start(const Built& b, const char* path) {
    return b.entries.at(path).start;
}

// In the header, 0x1E and 0x20 hold the shifts of the sector and mini sector sizes, and 0x30 the
// first directory sector. In a directory entry, 0x48 is the right sibling, 0x4C the child and 0x78
// the low half of the size. The patches count on chains in consecutive sectors, so Start + n is
// sector n + 1 of a stream: ending big.exe at Start + 5 leaves 6 of its 18 sectors.
const Hostile kHostile[] = {
    {"sector_shift_6", [](Built& b) { b.bytes[0x1E] = std::byte{6}; }, false, {}, ""},
    {"sector_shift_17", [](Built& b) { b.bytes[0x1E] = std::byte{17}; }, false, {}, ""},
    {"mini_shift_above_sector_shift",
     [](Built& b) { b.bytes[0x20] = std::byte{10}; },
     false,
     {},
     ""},
    {"no_signature", [](Built& b) { b.bytes[0] = std::byte{'M'}; }, false, {}, ""},
    {"header_cut", [](Built& b) { b.bytes.resize(511); }, false, {}, ""},
    {"directory_sector_outside_the_file",
     [](Built& b) { b.PatchLe32(0x30, 0x00FFFFFF); },
     false,
     {},
     ""},
    {"big_exe_chain_loops",
     [](Built& b) {
         // The fourth sector links back to the second, so the chain runs s, s+1, s+2, s+3, s+1 and
         // so on without an end.
         b.PatchLe32(b.FatEntryOffset(Start(b, "big.exe") + 3), Start(b, "big.exe") + 1);
     },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}, {u"T\\S\\x.exe", OXA_UNP_ITEM}},
     "loops"},
    {"big_exe_chain_ends_early",
     [](Built& b) { b.PatchLe32(b.FatEntryOffset(Start(b, "big.exe") + 5), 0xFFFFFFFE); },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}},
     "ends after 6 of 18"},
    {"big_exe_chain_runs_into_the_directory",
     [](Built& b) {
         // The fourth sector of big.exe becomes the first directory sector, which belongs to the
         // file's structure and to no stream.
         b.PatchLe32(b.FatEntryOffset(Start(b, "big.exe") + 2), b.firstDirectorySector);
     },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}},
     "own tables"},
    {"word_document_cross_linked_into_big_exe",
     [](Built& b) {
         // After its first sector WordDocument continues in the fifth sector of big.exe, so two
         // chains claim the same sectors. The error is expected on big.exe because WordDocument is
         // not an item the walk delivers.
         b.PatchLe32(b.FatEntryOffset(Start(b, "WordDocument")), Start(b, "big.exe") + 4);
     },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}},
     "shared"},
    // WordDocument, its size huge, runs into big.exe's loop: the blocks there are marked
    // shared, so only the table's size tells that WordDocument's chain loops too.
    {"word_document_joins_a_loop_big_exe_claimed_first",
     [](Built& b) {
         // The same loop as in big_exe_chain_loops; the next patch leads WordDocument into it at
         // its entry point, Start + 1.
         b.PatchLe32(b.FatEntryOffset(Start(b, "big.exe") + 3), Start(b, "big.exe") + 1);
         b.PatchLe32(b.FatEntryOffset(Start(b, "WordDocument")), Start(b, "big.exe") + 1);
         // The size now asks for 8388608 sectors of 512 bytes, so following the chain does not
         // stop early just because the stream has enough sectors.
         b.PatchLe32(b.EntryOffset(b.entries.at("WordDocument").index) + 0x78, 0xFFFFFFF0);
     },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}},
     "loops"},
    {"mini_chain_loops",
     [](Built& b) {
         // The third mini sector of x.exe links back to its first. Only the mini FAT is touched,
         // so B and big.exe must still be delivered.
         b.PatchLe32(b.MiniFatEntryOffset(Start(b, "T/S/x.exe") + 2), Start(b, "T/S/x.exe"));
     },
     true,
     {{u"T\\S\\x.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}, {u"big.exe", OXA_UNP_ITEM}},
     "loops"},
    {"mini_sector_past_the_mini_stream",
     [](Built& b) { b.PatchLe32(b.MiniFatEntryOffset(Start(b, "B") + 1), 100000); },
     true,
     {{u"B", OXA_UNP_DATA_ERROR}, {u"big.exe", OXA_UNP_ITEM}},
     "outside"},
    {"child_points_back_to_the_root",
     [](Built& b) { b.PatchLe32(b.EntryOffset(b.entries.at("T/S").index) + 0x4C, 0); },
     true,
     {{u"B", OXA_UNP_ITEM}, {u"big.exe", OXA_UNP_ITEM}},
     ""},
    {"child_points_back_to_its_storage",
     [](Built& b) {
         // The right sibling of x.exe becomes T, a storage the walk has already entered on its way
         // down. T must not be walked again, and x.exe itself is still delivered.
         b.PatchLe32(b.EntryOffset(b.entries.at("T/S/x.exe").index) + 0x48,
                     b.entries.at("T").index);
     },
     true,
     {{u"B", OXA_UNP_ITEM}, {u"T\\S\\x.exe", OXA_UNP_ITEM}, {u"big.exe", OXA_UNP_ITEM}},
     ""},
    {"fat_and_difat_counts_huge",
     [](Built& b) {
         // These are the counts of FAT, DIFAT and mini FAT sectors. The tables themselves stay
         // intact, so the items must still arrive although each count claims 0xFFFFFFFF sectors.
         b.PatchLe32(0x2C, 0xFFFFFFFF);
         b.PatchLe32(0x48, 0xFFFFFFFF);
         b.PatchLe32(0x40, 0xFFFFFFFF);
     },
     true,
     {{u"B", OXA_UNP_ITEM}, {u"big.exe", OXA_UNP_ITEM}, {u"T\\S\\x.exe", OXA_UNP_ITEM}},
     ""},
    {"stream_size_huge",
     [](Built& b) { b.PatchLe32(b.EntryOffset(b.entries.at("big.exe").index) + 0x78, 0xFFFFFFF0); },
     true,
     {{u"big.exe", OXA_UNP_DATA_ERROR}, {u"B", OXA_UNP_ITEM}},
     "chain ends"},
};

TEST(OleFamily, HostileTablesEndWithAClearCode) {
    const Node doc = NestedDocument();
    for (const Hostile& h : kHostile) {
        SCOPED_TRACE(h.name);
        // Built anew for each row, because the patch changes the bytes in place.
        Built built = Build(doc);
        h.patch(built);
        for (const WalkMode& mode : kWalkModes) {
            SCOPED_TRACE(mode.name);
            const auto walk = unp::kit::Walk(&unp::OpenOle, built.bytes, mode.options);
            EXPECT_EQ(walk.opened, h.opens);
            if (!walk.opened) continue;
            EXPECT_FALSE(walk.ranOut);
            EXPECT_EQ(walk.end, OXA_UNP_END);
            EXPECT_EQ(walk.leftovers, 0u);
            std::map<std::u16string, int32_t> codes;
            std::string diagnostic;
            // Item 0 is the answer for the macro text, which comes before the streams, so the
            // check starts at 1.
            for (std::size_t i = 1; i < walk.items.size(); ++i) {
                EXPECT_FALSE(codes.contains(walk.items[i].name)) << "answered twice";
                codes[walk.items[i].name] = walk.items[i].code;
                // Keeps the first failure only, since the row's word is matched against one
                // diagnostic.
                if (walk.items[i].code != OXA_UNP_ITEM && diagnostic.empty())
                    diagnostic = walk.items[i].diagnostic;
            }
            for (const auto& [name, code] : h.codes) {
                EXPECT_EQ(codes[name], code) << Narrow(name);
            }
            EXPECT_NE(diagnostic.find(h.diagnostic), std::string::npos) << diagnostic;
        }
    }
}

TEST(OleFamily, DifatChainThatLoopsEndsTheFatThere) {
    Built built = Build(NestedDocument(), {.minFatSectors = 240});
    // Beyond the header's 109, 240 FAT sectors leave 131 to list: 127 in the first DIFAT sector
    // and 4 in a second. Without that second sector the patch would not replace a real link. The
    // link is the last field of the sector, at 127 * 4 = 508.
    ASSERT_GE(built.difatSectors.size(), 2u);
    // The first DIFAT sector links to itself: the FAT ends after the header's 109 sectors and
    // the first DIFAT sector's 127, which still cover every sector this file uses.
    built.PatchLe32(built.SectorOffset(built.difatSectors[0]) + 508, built.difatSectors[0]);
    // The 236 FAT sectors that remain describe 236 * 128 = 30208 sectors.
    const auto walk = unp::kit::Walk(&unp::OpenOle, built.bytes);
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(DeliveredByName(walk), NestedItems(NestedDocument()));
}

TEST(OleFamily, DamagedCopiesNeverCrashHangOrLeaveFiles) {
    const Node doc = NestedDocument();
    // 110 is one FAT sector more than the header can list, so the third layout also puts a DIFAT
    // sector among the bytes to be damaged.
    for (const Options& options :
         {Options{}, Options{.sectorShift = 12}, Options{.minFatSectors = 110}}) {
        const Built built = Build(doc, options);
        unp::kit::ForEachMutation(
            built.bytes, 150,
            [&](const unp::kit::Mutation& m) {
                // Whether the copy opens and what it delivers is not checked, since that depends
                // on the damage. Odd numbers deliver to files and even ones to buffers, so both
                // forms meet damaged input.
                const auto walk =
                    unp::kit::Walk(&unp::OpenOle, m.bytes,
                                   {.delivery = m.number % 2 ? unp::kit::Delivery::Files
                                                             : unp::kit::Delivery::Buffers,
                                    .maxCalls = 1000});
                EXPECT_FALSE(walk.ranOut) << m.what;
                EXPECT_EQ(walk.exceptions, 0) << m.what;
                EXPECT_EQ(walk.leftovers, 0u) << m.what;
            },
            48);
    }
}

// Documents made by gsf and the Debian test documents: every stream equals `gsf cat`.
std::map<std::string, std::string> GsfStreams(const std::string& path) {
    std::map<std::string, std::string> out;
    const auto list = Shell("gsf list " + Quote(path));
    std::istringstream lines(list.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("f ")) continue;
        // "f  <date> <time> <size> <name>" or "f <spaces> <size> <name>".
        std::istringstream fields(line.substr(1));
        std::vector<std::string> words;
        std::string w;
        while (fields >> w)
            words.push_back(w);
        // Finding the size by its digits serves both line forms: it is the third word when a date
        // and time are given and the first when they are not.
        const auto sizeAt = std::find_if(words.begin(), words.end(), [](const std::string& s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), ::isdigit);
        });
        if (sizeAt == words.end()) continue;
        const std::size_t nameStart = line.find(*sizeAt, line.find(*sizeAt)) + sizeAt->size() + 1;
        const std::string name = line.substr(nameStart);
        // Each stream is fetched by its own gsf call and kept as a hash, the same form
        // ReaderStreams gives, so the two maps compare directly.
        const auto cat = Shell("gsf cat " + Quote(path) + " " + Quote(name));
        out[name] = unptest::HashBytes(cat.output.data(), cat.output.size());
    }
    return out;
}

TEST(CompoundFile, DebianTestDocumentsReadAsGsfReadsThem) {
    OXA_REQUIRE(oxa::test::Tool("gsf"));
    for (const char* name : {"clam.ole.doc", "clam.ppt"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(kTestFiles) + "/" + name;
        OXA_REQUIRE(oxa::test::File(path, "clamav-testfiles"));
        auto bytes = unptest::ReadAll(path);
        auto file = OpenBytes(bytes);
        ASSERT_TRUE(file);
        const auto peer = GsfStreams(path);
        // Guards the comparison below: if gsf listed nothing, an empty listing from the reader
        // would otherwise pass.
        EXPECT_FALSE(peer.empty());
        EXPECT_EQ(ReaderStreams(*file), peer);
        const auto walk = unp::kit::Walk(&unp::OpenOle, bytes);
        EXPECT_TRUE(walk.opened);
        EXPECT_TRUE(
            walk.Delivered().empty()); // the embedded program is wrapped, not at a stream's start
        EXPECT_EQ(walk.end, OXA_UNP_END);
    }
}

TEST(OleFamily, GsfDocumentWalkEqualsGsfCatFromFileAndMemory) {
    OXA_REQUIRE(oxa::test::Tool("gsf"));
    unptest::ScratchDir dir;
    const Node doc = NestedDocument();
    const auto write = [&](const std::string& rel, const Bytes& data) {
        WriteFile(dir, rel, data);
    };
    // WriteFile makes no folders, so the whole path down to S has to exist first.
    ASSERT_EQ(Shell("mkdir -p " + Quote(dir / "in/T/S")).status, 0);
    write("in/T/S/x.exe", doc.children[0].children[0].children[0].data);
    write("in/T/S/notes", doc.children[0].children[0].children[1].data);
    write("in/B", doc.children[1].data);
    write("in/big.exe", doc.children[2].data);
    write("in/WordDocument", doc.children[4].data);
    // gsf runs inside `in`, so the storage paths start at T and not at `in`. Its error output is
    // joined in, so the assertion below can show why it failed.
    const auto made = Shell("cd " + Quote(dir / "in") +
                            " && gsf createole ../doc.ole T B big.exe WordDocument 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto peer = GsfStreams(dir / "doc.ole");
    // Five and not six, because the summary stream of NestedDocument was not written to the
    // folder.
    ASSERT_EQ(peer.size(), 5u);
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        // WalkPath gets the same path in both rounds; `fromFile` chooses only whether the items
        // are delivered to files or to buffers.
        const auto walk = unp::kit::WalkPath(
            &unp::OpenOle, dir / "doc.ole",
            {.delivery = fromFile ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers});
        ASSERT_TRUE(walk.opened);
        std::map<std::string, std::string> got;
        for (const auto* item : walk.Delivered())
            got[Narrow(item->name)] = unptest::HashBytes(item->bytes.data(), item->bytes.size());
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"T/S/x.exe", peer.at("T/S/x.exe")},
                                                           {"B", peer.at("B")},
                                                           {"big.exe", peer.at("big.exe")}}));
    }
}

} // namespace
} // namespace oxa::oletest
