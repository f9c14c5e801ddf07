// Gzip items are inflated with ISA-L rather than the library's own extraction: every stream
// here, made at test time with gzip and a member writer of our own, walks in process once each
// way, and the answers, names, bytes and delivery must agree, with the true content as a third
// opinion. Where the two differ on purpose the documented answer is asserted. The request
// budget, its deadline and the stop flag reach the new decoder as they reached the library's.
#include "core/break_flags.h"
#include "sevenzip/container.h"
#include "support.h"
#include "walk.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <set>

namespace oxa::unptest {
namespace {

using unp::kit::Delivery;
using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

std::unique_ptr<unp::Container> OpenWithIsal(const unp::OpenRequest& request) {
    return unp::OpenSevenZip(request, {.gzip = unp::GzipDecoder::Isal});
}
std::unique_ptr<unp::Container> OpenWithHandler(const unp::OpenRequest& request) {
    return unp::OpenSevenZip(request, {.gzip = unp::GzipDecoder::Handler});
}

const std::string kMember =
    "python3 " + std::string(OXA_SOURCE_DIR) + "/tests/unpacker/gzip_member.py";

// Shell that overwrites s.bin from `back` bytes before its end with the printf text (octal
// escapes) and fails if the size changed.
std::string PatchTail(const std::string& bytes, int back) {
    return "size=$(stat -c %s s.bin) && printf '" + bytes + "' | dd of=s.bin bs=1 seek=$((size - " +
           std::to_string(back) +
           ")) conv=notrunc status=none && [ $(stat -c %s s.bin) -eq $size ]";
}
// Shell that writes the octal-escaped bytes at `at` of `file`.
std::string PatchAt(const std::string& file, const std::string& bytes, int at) {
    return "printf '" + bytes + "' | dd of=" + file + " bs=1 seek=" + std::to_string(at) +
           " conv=notrunc status=none";
}

// How the handler's walk compares with ours.
enum class Handler {
    Same,        // the same answers, names, bytes and delivery
    SameCodes,   // the same answers; the bytes of a damaged item before its report may differ
    HidesMember, // a later member the handler leaves out (its bytes: `handlerContent`)
};

enum class Where { AsTheHandlers, Buffer, File };

struct GzipCase {
    const char* name;
    std::string make;           // shell in the scratch folder, writes s.bin
    std::vector<int32_t> codes; // our answers before the end; empty: not opened
    const char* content;        // shell printing the true content of the first item
    Handler handler = Handler::Same;
    const char* handlerContent = ""; // HidesMember: shell printing what the handler hands out
    // Where the item waits when buffers are granted: a buffer of the length the trailer states
    // (up to 1 MiB), its temporary file past it; elsewhere as the handler's.
    Where where = Where::AsTheHandlers;
};

constexpr int32_t kItem = OXA_UNP_ITEM;

const std::vector<GzipCase>& Cases() {
    static const std::vector<GzipCase> cases = {
        // Whole streams.
        {"gzip_1", "gzip -1 -c b > s.bin", {kItem}, "cat b", Handler::Same, "", Where::Buffer},
        {"gzip_9_named", "gzip -9 -c b > s.bin", {kItem}, "cat b"},
        {"gzip_n", "gzip -n -c b > s.bin", {kItem}, "cat b"},
        // Stored names are bytes: a Latin-1 one, a UTF-8 one.
        {"name_not_utf8",
         "n=$(printf 'n\\351x') && cp b $n && gzip -c $n > s.bin",
         {kItem},
         "cat b"},
        {"name_utf8",
         "n=$(printf 'n\\303\\251x') && cp b $n && gzip -c $n > s.bin",
         {kItem},
         "cat b"},
        // A name whose terminating zero never comes: not a stream.
        {"name_without_its_end",
         "printf '\\037\\213\\010\\010\\000\\000\\000\\000\\000\\003nnnn' > s.bin",
         {},
         "cat b"},
        {"stored_blocks", kMember + " s.bin b --level 0", {kItem}, "cat b"},
        {"members", "gzip -c b > s.bin && gzip -c c >> s.bin", {kItem}, "cat b c"},
        {"empty_member_between",
         "gzip -c b > s.bin && gzip -c e >> s.bin && gzip -c c >> s.bin",
         {kItem},
         "cat b c"},
        {"extra_name_comment_hcrc",
         kMember + " s.bin b --extra 6 --name 5 --comment 7 --hcrc good",
         {kItem},
         "cat b"},
        {"header_check_not_checked", kMember + " s.bin b --hcrc bad", {kItem}, "cat b"},
        {"later_member_with_every_field",
         "gzip -c b > s.bin && " + kMember +
             " --append s.bin c --extra 60000 --name 4095 --comment 65535 --hcrc bad",
         {kItem},
         "cat b c"},
        {"empty_payload", "gzip -c e > s.bin", {OXA_UNP_SKIPPED}, "cat e"},
        {"several_megabytes",
         "gzip -c big > s.bin",
         {kItem},
         "cat big",
         Handler::Same,
         "",
         Where::File},
        // Bytes after the last member are not the item's.
        {"trailing_garbage", "gzip -c b > s.bin && echo trailing-junk >> s.bin", {kItem}, "cat b"},
        {"trailing_zeros",
         "gzip -c b > s.bin && head -c 1000 /dev/zero >> s.bin",
         {kItem},
         "cat b"},
        {"trailing_cut_header",
         "gzip -c b > s.bin && printf '\\037\\213\\010\\000\\000' >> s.bin",
         {kItem},
         "cat b"},
        {"trailing_reserved_flag_member",
         "gzip -c b > s.bin && " + kMember + " --append s.bin c --flags 0x20",
         {kItem},
         "cat b"},
        {"trailing_method_7_member",
         "gzip -c b > s.bin && " + kMember + " --append s.bin c --method 7",
         {kItem},
         "cat b"},
        {"zeros_then_member",
         "gzip -c b > s.bin && head -c 4 /dev/zero >> s.bin && gzip -c c >> s.bin",
         {kItem},
         "cat b"},
        // Damaged: what decoded is handed out, then the damage is reported.
        {"crc_flipped",
         "gzip -c b > s.bin && " + PatchTail("\\000", 8),
         {kItem, OXA_UNP_CRC_ERROR},
         "cat b"},
        {"isize_wrong",
         "gzip -c b > s.bin && " + PatchTail("\\012\\000\\000\\000", 4),
         {kItem, OXA_UNP_CRC_ERROR},
         "cat b"},
        {"crc_flipped_then_member",
         "gzip -c b > s.bin && " + PatchTail("\\000", 8) + " && gzip -c c >> s.bin",
         {kItem, OXA_UNP_CRC_ERROR},
         "cat b"},
        {"cut_in_a_block",
         "gzip -c b | head -c 20000 > s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b",
         Handler::SameCodes},
        {"cut_in_the_trailer",
         "gzip -c b > s.bin && truncate -s -3 s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b"},
        {"cut_before_the_trailer",
         "gzip -c b > s.bin && truncate -s -8 s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b"},
        // The library makes up bytes past the cut here; ours are the stream's own.
        {"cut_in_the_last_deflate_byte",
         "gzip -c b > s.bin && truncate -s -9 s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b",
         Handler::SameCodes},
        {"cut_in_a_later_member",
         "gzip -c b > s.bin && gzip -c big | head -c 5000 >> s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b big",
         Handler::SameCodes},
        {"invalid_block_type",
         "gzip -n -c b > s.bin && " + PatchAt("s.bin", "\\007", 10),
         {OXA_UNP_DATA_ERROR},
         "cat b"},
        {"invalid_block_type_in_a_later_member",
         "gzip -n -c b > s.bin && gzip -n -c c > t && " + PatchAt("t", "\\007", 10) +
             " && cat t >> s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b c"},
        {"corrupt_deflate_data",
         "gzip -n -c b > s.bin && head -c 40 /dev/zero | dd of=s.bin bs=1 seek=200 conv=notrunc "
         "status=none",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b",
         Handler::SameCodes},
        {"header_without_data",
         "gzip -c b > s.bin && printf '\\037\\213\\010\\000\\000\\000\\000\\000\\000\\003' >> "
         "s.bin",
         {kItem, OXA_UNP_DATA_ERROR},
         "cat b"},
        {"reserved_flag_in_the_first_header", kMember + " s.bin b --flags 0x20", {}, "cat b"},
        // The handler refuses a first comment of 64 KiB or more, and so the whole stream: it is
        // cut for the handler (as an overlong name), and the content still comes out.
        {"first_comment_65536", kMember + " s.bin b --comment 65536", {kItem}, "cat b"},
        {"first_name_and_comment_cut",
         kMember + " s.bin b --name 5000 --comment 70000",
         {kItem},
         "cat b"},
        {"first_comment_65535", kMember + " s.bin b --comment 65535", {kItem}, "cat b"},
        // A later member the handler refuses for the length of a header field is decoded here:
        // the handler called the item whole without it.
        {"later_member_name_4096",
         "gzip -c b > s.bin && " + kMember + " --append s.bin c --name 4096",
         {kItem},
         "cat b c",
         Handler::HidesMember,
         "cat b"},
        {"later_member_comment_65536",
         "gzip -c b > s.bin && " + kMember + " --append s.bin c --comment 65536",
         {kItem},
         "cat b c",
         Handler::HidesMember,
         "cat b"},
    };
    return cases;
}

class Zip7Gzip : public ::testing::Test {
  protected:
    void SetUp() override {
        OXA_REQUIRE(oxa::test::Tool("gzip"));
        OXA_REQUIRE(oxa::test::Tool("python3"));
        // b: 108,894 bytes (a buffer), big: about 2.7 MB (past what a stated length may keep
        // in memory: a temporary file).
        ASSERT_EQ(Run("seq 1 20000 > b && echo x > c && : > e && seq 1 400000 > big").status, 0);
    }
    CommandResult Run(const std::string& command) {
        return Shell("cd " + Quote(dir_.path()) + " && " + command + " 2>&1");
    }
    std::vector<std::byte> Content(const std::string& command) {
        EXPECT_EQ(Run("(" + command + ") > want").status, 0) << command;
        return ReadAll(dir_ / "want");
    }
    ScratchDir dir_;
};

std::vector<int32_t> Codes(const WalkOutcome& walk) {
    std::vector<int32_t> codes;
    for (const auto& item : walk.items)
        codes.push_back(item.code);
    return codes;
}

bool IsPrefix(const std::vector<std::byte>& part, const std::vector<std::byte>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST_F(Zip7Gzip, TheSameItemsWhicheverDecoder) {
    for (const GzipCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run("rm -f s.bin && " + c.make).status, 0) << c.make;
        const std::vector<std::byte> archive = ReadAll(dir_ / "s.bin");
        const std::vector<std::byte> content = Content(c.content);
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "from a file, into files" : "from memory, into buffers");
            WalkOptions options;
            options.fromFile = fromFile;
            options.delivery = fromFile ? Delivery::Files : Delivery::Buffers;
            const WalkOutcome ours = unp::kit::Walk(&OpenWithIsal, archive, options);
            const WalkOutcome theirs = unp::kit::Walk(&OpenWithHandler, archive, options);
            EXPECT_EQ(ours.opened, !c.codes.empty());
            EXPECT_EQ(theirs.opened, ours.opened);
            EXPECT_EQ(Codes(ours), c.codes);
            EXPECT_EQ(Codes(theirs), Codes(ours));
            EXPECT_EQ(ours.end, OXA_UNP_END);
            EXPECT_EQ(theirs.end, ours.end);
            EXPECT_EQ(ours.leftovers + theirs.leftovers, 0u);
            if (ours.items.empty() || ours.items[0].code != kItem) continue;
            const auto& mine = ours.items[0];
            // A whole item is the content; a damaged one a prefix of it (unless its data was
            // corrupted rather than cut).
            if (c.codes.size() == 1) {
                EXPECT_TRUE(mine.bytes == content) << mine.bytes.size() << " of " << content.size();
            } else if (std::string_view(c.name) != "corrupt_deflate_data") {
                EXPECT_TRUE(IsPrefix(mine.bytes, content)) << mine.bytes.size();
            }
            if (c.where != Where::AsTheHandlers) {
                EXPECT_EQ(mine.fromFile, fromFile || c.where == Where::File);
            }
            for (std::size_t i = 1; i < ours.items.size(); ++i)
                EXPECT_EQ(ours.items[i].name, mine.name); // the report names the item
            if (theirs.items.empty()) continue;
            const auto& handler = theirs.items[0];
            EXPECT_EQ(handler.name, mine.name);
            EXPECT_EQ(handler.fromFile, mine.fromFile);
            switch (c.handler) {
            case Handler::Same:
                EXPECT_TRUE(handler.bytes == mine.bytes)
                    << handler.bytes.size() << " against " << mine.bytes.size();
                break;
            case Handler::SameCodes:
                break;
            case Handler::HidesMember:
                EXPECT_TRUE(handler.bytes == Content(c.handlerContent));
                break;
            }
        }
    }
}

// A stream cut anywhere inside a member hands out a prefix of its content, at least what zlib
// recovers from the same bytes, and is never whole; cut inside the header of a later member (or
// right before it), the item is the members before it, whole: a cut header is not a member.
// Every length near the start, the members' boundary and the end, every 13th elsewhere, with
// both decoders.
TEST_F(Zip7Gzip, EveryCutIsDamagedUnlessItEndsBeforeAWholeHeader) {
    ASSERT_EQ(Run("head -c 30000 b | gzip -n -c > first && gzip -n -c c > second && "
                  "cat first second > s.bin")
                  .status,
              0);
    // What zlib decodes of every cut, member after member, one length a line.
    const CommandResult recovered = Run("python3 -c \"import zlib\n"
                                        "d = open('s.bin', 'rb').read()\n"
                                        "for n in range(len(d)):\n"
                                        "    out, rest = b'', d[:n]\n"
                                        "    while rest:\n"
                                        "        o = zlib.decompressobj(31)\n"
                                        "        try: out += o.decompress(rest)\n"
                                        "        except zlib.error: break\n"
                                        "        if not o.eof: break\n"
                                        "        rest = o.unused_data\n"
                                        "    print(len(out))\"");
    ASSERT_EQ(recovered.status, 0) << recovered.output;
    std::vector<std::size_t> zlibBytes;
    for (std::size_t at = 0, end; (end = recovered.output.find('\n', at)) != std::string::npos;
         at = end + 1)
        zlibBytes.push_back(std::stoul(recovered.output.substr(at, end - at)));
    const std::vector<std::byte> whole = ReadAll(dir_ / "s.bin");
    ASSERT_EQ(zlibBytes.size(), whole.size());
    const std::size_t first = ReadAll(dir_ / "first").size();
    const std::vector<std::byte> content = Content("head -c 30000 b; cat c");
    const std::vector<std::byte> firstContent = Content("head -c 30000 b");
    constexpr std::size_t kHeader = 10;
    std::set<std::size_t> lengths;
    for (std::size_t length = kHeader + 1; length < whole.size(); ++length) {
        const bool near = length < 64 || (length + 16 > first && length < first + 16) ||
                          length + 16 > whole.size();
        if (near || length % 13 == 0) lengths.insert(length);
    }
    for (const std::size_t length : lengths) {
        const bool beforeAHeader = length >= first && length < first + kHeader;
        const std::span<const std::byte> cut(whole.data(), length);
        for (const auto open : {&OpenWithIsal, &OpenWithHandler}) {
            SCOPED_TRACE(std::to_string(length) + (open == &OpenWithIsal ? " ours" : " handler"));
            const WalkOutcome walk = unp::kit::Walk(open, cut, {});
            ASSERT_TRUE(walk.opened);
            ASSERT_FALSE(walk.items.empty());
            if (beforeAHeader) {
                ASSERT_EQ(Codes(walk), std::vector<int32_t>{kItem});
                EXPECT_TRUE(walk.items[0].bytes == firstContent);
                continue;
            }
            EXPECT_NE(walk.items.back().code, kItem);
            if (open != &OpenWithIsal) continue;
            const std::size_t handedOut =
                walk.items[0].code == kItem ? walk.items[0].bytes.size() : 0;
            EXPECT_GE(handedOut, zlibBytes[length]);
            if (handedOut > 0) {
                EXPECT_TRUE(IsPrefix(walk.items[0].bytes, content));
            }
        }
    }
}

// Shares a request budget with the walks of context 1 (the kit's) while it lives.
class SharedBudget {
  public:
    SharedBudget() { unp::ShareRequestBudget(1, &budget); }
    ~SharedBudget() { unp::ShareRequestBudget(1, nullptr); }
    SharedBudget(const SharedBudget&) = delete;
    SharedBudget& operator=(const SharedBudget&) = delete;
    OxaUnpRequestBudget budget{};
};

// Walks `bomb` under a request bound of `bound` decoded bytes: it stops there, nothing handed
// out, the refusal recorded, at most `slack` bytes decoded past the bound, no file left.
void ExpectStopsAtTheBound(const std::vector<std::byte>& bomb, const WalkOptions& options,
                           uint64_t bound, uint64_t slack) {
    SharedBudget shared;
    shared.budget.maxDecodedBytes = bound;
    const WalkOutcome walk = unp::kit::Walk(&OpenWithIsal, bomb, options);
    ASSERT_TRUE(walk.opened);
    EXPECT_EQ(Codes(walk), std::vector<int32_t>{OXA_UNP_NOT_DELIVERED});
    EXPECT_EQ(walk.leftovers, 0u);
    EXPECT_EQ(shared.budget.refusal, OXA_UNP_REQUEST_BYTES);
    EXPECT_GT(shared.budget.decodedBytes, bound);
    EXPECT_LT(shared.budget.decodedBytes, bound + slack);
}

// A bomb (64 MiB of zeros in 64 KiB) stops at the request's decoded-byte bound, charged per
// decoded byte (the library's extraction charged its packed bytes) and reported as the
// request's refusal; a deadline already past stops it at once.
// Nothing is handed out either way, and nothing is left in the temporary folder.
TEST_F(Zip7Gzip, TheRequestBudgetStopsABomb) {
    ASSERT_EQ(Run("head -c 67108864 /dev/zero | gzip -c > bomb.gz").status, 0);
    const std::vector<std::byte> bomb = ReadAll(dir_ / "bomb.gz");
    constexpr uint64_t kBound = 8u << 20;
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        WalkOptions options;
        options.fromFile = fromFile;
        options.maxItemSize = 1 << 30;
        ExpectStopsAtTheBound(bomb, options, kBound, 1u << 20);
        {
            SharedBudget shared;
            shared.budget.deadline = 1; // long past
            const WalkOutcome walk = unp::kit::Walk(&OpenWithIsal, bomb, options);
            ASSERT_TRUE(walk.opened);
            EXPECT_EQ(Codes(walk), std::vector<int32_t>{OXA_UNP_NOT_DELIVERED});
            EXPECT_EQ(walk.leftovers, 0u);
            EXPECT_EQ(shared.budget.refusal, OXA_UNP_REQUEST_TIME);
            EXPECT_LT(shared.budget.decodedBytes, 1u << 20);
        }
        {
            SharedBudget shared; // no bounds: decoded whole, every byte counted
            const WalkOutcome walk = unp::kit::Walk(&OpenWithIsal, bomb, options);
            EXPECT_EQ(Codes(walk), std::vector<int32_t>{kItem});
            EXPECT_EQ(shared.budget.decodedBytes, 64u << 20);
            EXPECT_EQ(shared.budget.refusal, OXA_UNP_REQUEST_OPEN);
        }
        {
            // The library's extraction reports its progress in packed bytes; the bytes it
            // writes out are charged all the same, once.
            SharedBudget shared;
            const WalkOutcome walk = unp::kit::Walk(&OpenWithHandler, bomb, options);
            EXPECT_EQ(Codes(walk), std::vector<int32_t>{kItem});
            EXPECT_EQ(shared.budget.decodedBytes, 64u << 20);
        }
    }
}

// Every single-stream format the library decodes stops at the decoded-byte bound, whatever
// its handler reports as progress (bzip2 and xz report packed bytes, so their bombs once ran
// on to the item-size limit), and charges each decoded byte once when nothing bounds it.
TEST_F(Zip7Gzip, SingleStreamBombsOfEveryFormatStopAtTheDecodedByteBound) {
    const std::vector<std::pair<const char*, const char*>> formats = {{"gzip", "gzip -c"},
                                                                      {"bzip2", "bzip2 -c"},
                                                                      {"xz", "xz -T1 -c"},
                                                                      {"zstd", "zstd -q -c"},
                                                                      {"lzma", "lzma -c"}};
    constexpr uint64_t kBound = 8u << 20;
    for (const auto& [name, compress] : formats) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run(std::string("head -c 67108864 /dev/zero | ") + compress + " > bomb").status,
                  0);
        const std::vector<std::byte> bomb = ReadAll(dir_ / "bomb");
        WalkOptions options;
        options.maxItemSize = 1 << 30;
        ExpectStopsAtTheBound(bomb, options, kBound, 4u << 20);
        {
            SharedBudget shared;
            const WalkOutcome walk = unp::kit::Walk(&OpenWithIsal, bomb, options);
            EXPECT_EQ(Codes(walk), std::vector<int32_t>{kItem});
            EXPECT_EQ(shared.budget.decodedBytes, 64u << 20);
        }
    }
}

} // namespace
} // namespace oxa::unptest
