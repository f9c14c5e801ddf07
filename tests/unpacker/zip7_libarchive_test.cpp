// The 7-Zip family against libarchive's own test archives (zip7_libarchive/, see PROVENANCE):
// every content the peer tool extracts from an archive is handed out by the walk, from a file
// and from memory, through every wrapper (a .tar.xz yields the tar, the tar its files), with
// nothing left behind. expected.tsv records each archive's peer tool and SHA-256 set; the
// few contents the family cannot reach are listed below with the reason.
#include "sevenzip/container.h"
#include "support.h"
#include "walk.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace oxa::unptest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

const std::string kFolder = OXA_ZIP7_LIBARCHIVE_DIR;

struct PeerSet {
    std::string tool;
    std::set<std::string> hashes;
};

std::map<std::string, PeerSet> ReadExpected() {
    std::map<std::string, PeerSet> table;
    std::ifstream in(kFolder + "/expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string archive, tool, hash;
        if (!std::getline(fields, archive, '\t') || !std::getline(fields, tool, '\t') ||
            !std::getline(fields, hash))
            continue;
        PeerSet& set = table[archive];
        set.tool = tool;
        if (hash != "-") set.hashes.insert(hash);
    }
    return table;
}

// Contents a peer extracts that the family does not hand out, why, and the code the walk
// must answer for them instead (OXA_UNP_END: the items are not listed at all).
struct Unreachable {
    const char* archive;
    int32_t code;
    const char* why;
};
constexpr const char* kNoZstdIn7z =
    "the library's 7z handler has no Zstandard coder (7z t: Unsupported Method)";
const Unreachable kUnreachable[] = {
    {"test_read_format_lha_header3.lzh", OXA_UNP_END,
     "the library's Lzh handler reads no level-3 header (7z l: Is not archive)"},
    {"test_read_format_lha_symlink_missing_target.lzh", OXA_UNP_END,
     "the library's Lzh handler stops at the malformed first header; the second member is "
     "never listed (7z l: Headers Error)"},
    {"test_read_format_gtar_sparse_length.tar.Z", OXA_UNP_END,
     "a pax 1.0 sparse member: the library's tar handler lists it as GNUSparseFile.0/file1 "
     "with its map and data unexpanded, which is handed out as such"},
    {"test_read_format_7zip_zstd.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
    {"test_read_format_7zip_solid_zstd.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
    {"test_read_format_7zip_zstd_arm.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
    {"test_read_format_7zip_zstd_bcj.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
    {"test_read_format_7zip_zstd_nobcj.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
    {"test_read_format_7zip_zstd_sparc.7z", OXA_UNP_UNSUPPORTED, kNoZstdIn7z},
};

const Unreachable* FindUnreachable(std::string_view archive) {
    for (const Unreachable& u : kUnreachable)
        if (archive == u.archive) return &u;
    return nullptr;
}

constexpr int kMaxNesting = 4;

// Every delivered item's SHA-256, and those of the items inside it when it opens again.
struct Collected {
    std::set<std::string> hashes;
    std::set<int32_t> codes; // every answer, at every depth
    std::size_t leftovers = 0;
};

// Sparse members expand to 99 MB.
constexpr int32_t kMaxItemSize = 128 << 20;

// Every delivered item's SHA-256, and those of the items inside it when it opens again.
void Collect(std::span<const std::byte> image, const WalkOptions& options, int depth,
             Collected& out) {
    const WalkOutcome walk = unp::kit::Walk(&unp::OpenSevenZip, image, options);
    out.leftovers += walk.leftovers;
    EXPECT_FALSE(walk.ranOut);
    EXPECT_EQ(walk.exceptions, 0);
    for (const unp::kit::WalkedItem& item : walk.items)
        out.codes.insert(item.code);
    for (const unp::kit::WalkedItem* item : walk.Delivered()) {
        out.hashes.insert(HashBytes(item->bytes.data(), item->bytes.size()));
        WalkOptions inner;
        inner.maxItemSize = kMaxItemSize;
        if (depth + 1 < kMaxNesting) Collect(item->bytes, inner, depth + 1, out);
    }
}

TEST(Zip7Libarchive, EveryContentThePeerExtractsIsHandedOut) {
    const auto expected = ReadExpected();
    ASSERT_GT(expected.size(), 100u);
    std::size_t contents = 0, found = 0, explained = 0;
    for (const auto& [archive, peer] : expected) {
        const std::vector<std::byte> image = ReadAll(kFolder + "/" + archive);
        ASSERT_FALSE(image.empty()) << archive;
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(archive + (fromFile ? " from a file" : " from memory") + ", peer " +
                         peer.tool);
            WalkOptions options;
            options.fromFile = fromFile;
            options.maxItemSize = kMaxItemSize;
            options.password = "12345678"; // the enciphered archives' password
            Collected got;
            Collect(image, options, 0, got);
            EXPECT_EQ(got.leftovers, 0u);
            const Unreachable* unreachable = FindUnreachable(archive);
            if (unreachable != nullptr && unreachable->code != OXA_UNP_END) {
                EXPECT_TRUE(got.codes.contains(unreachable->code)) << unreachable->why;
            }
            for (const std::string& hash : peer.hashes) {
                const bool handedOut = got.hashes.contains(hash);
                if (!fromFile) {
                    ++contents;
                    found += handedOut ? 1 : 0;
                    explained += !handedOut && unreachable != nullptr ? 1 : 0;
                }
                if (!handedOut && unreachable == nullptr)
                    ADD_FAILURE() << "not handed out: " << hash;
            }
        }
    }
    std::printf("[ libarchive ] %zu of %zu peer contents handed out, %zu explained\n", found,
                contents, explained);
}

} // namespace
} // namespace oxa::unptest
