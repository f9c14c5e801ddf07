// The ZIP family through the reader test kit, in process: the stingy input (one byte per
// read) yields the same items as a plain walk from memory and from a file, and a thousand
// damaged copies of every fixture neither crash, hang, throw nor leave a temporary file.
#include "../support.h"
#include "mutation.h"
#include "walk.h"
#include "zip/zip_family.h"

#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

using unp::kit::WalkOptions;
using unp::kit::WalkOutcome;

constexpr std::size_t kMutations = 1000;

struct KitFixture {
    const char* name;
    const char* make; // shell in a scratch folder holding src/; makes a.zip
    // Null means the walk gets no password at all.
    const char* password;
};

const KitFixture kKitFixtures[] = {
    {"deflated", "zip -qr a.zip src", nullptr},
    {"stored", "zip -qr0 a.zip src", nullptr},
    {"enciphered", "zip -qr -P pw a.zip src", "pw"},
    {"zip64", "zip -qr -fz a.zip src", nullptr},
    {"sfx_unadjusted", "zip -qr p.zip src && cat /usr/bin/true p.zip > a.zip", nullptr},
    {"gzip", "gzip -c src/b.txt > a.zip", nullptr},
    {"clam_zip", "cp /usr/share/clamav-testfiles/clam.zip a.zip", nullptr},
};

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value; callers
// must check HasFailure() before using the bytes. The random file makes archives differ between
// calls, so walks that are to be compared must share one result.
std::vector<std::byte> MakeKitFixture(const KitFixture& f, const ScratchDir& dir) {
    const std::string make = "cd " + Quote(dir.path()) +
                             " && mkdir -p src/dir && seq 1 3000 > src/b.txt && head -c 5000 "
                             "/dev/urandom > src/a.bin && echo inner > src/dir/c.txt && " +
                             f.make;
    EXPECT_EQ(Shell(make + " 2>&1").status, 0) << make;
    return ReadAll(dir / "a.zip");
}

WalkOptions OptionsFor(const KitFixture& f) {
    WalkOptions options;
    if (f.password != nullptr) options.password = f.password;
    return options;
}

class ZipKit : public ::testing::TestWithParam<KitFixture> {};

TEST_P(ZipKit, StingyInputYieldsTheSameItems) {
    const KitFixture& f = GetParam();
    ScratchDir dir;
    const std::vector<std::byte> archive = MakeKitFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    // The reference walk, with default options apart from the password. The checks below make sure
    // that it delivered something, as two empty walks would also compare equal.
    const WalkOutcome plain = unp::kit::Walk(&unp::OpenZip, archive, OptionsFor(f));
    ASSERT_TRUE(plain.opened);
    ASSERT_FALSE(plain.Delivered().empty());
    EXPECT_EQ(plain.end, OXA_UNP_END);
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        WalkOptions options = OptionsFor(f);
        options.stingy = true;
        options.fromFile = fromFile;
        const WalkOutcome stingy = unp::kit::Walk(&unp::OpenZip, archive, options);
        ASSERT_TRUE(stingy.opened);
        EXPECT_EQ(stingy.end, plain.end);
        // Fatal, because the loop below indexes both lists by the same i.
        ASSERT_EQ(stingy.items.size(), plain.items.size());
        for (std::size_t i = 0; i < plain.items.size(); ++i) {
            EXPECT_EQ(stingy.items[i].code, plain.items[i].code) << i;
            EXPECT_EQ(stingy.items[i].name, plain.items[i].name) << i;
            // Compared inside EXPECT_TRUE so that a mismatch reports the index and not the
            // contents.
            EXPECT_TRUE(stingy.items[i].bytes == plain.items[i].bytes) << i;
        }
        EXPECT_EQ(stingy.leftovers, 0u);
    }
}

// Asks only that the walk stays orderly: a damaged copy may be refused at opening or give fewer or
// different items, so neither is checked.
TEST_P(ZipKit, AThousandDamagedCopiesAreSurvived) {
    const KitFixture& f = GetParam();
    ScratchDir dir;
    const std::vector<std::byte> archive = MakeKitFixture(f, dir);
    ASSERT_FALSE(HasFailure());
    // Made once, before the loop, since the copies share this folder and a plain mkdir fails when
    // it already exists.
    ASSERT_EQ(Shell("mkdir " + Quote(dir / "tmp")).status, 0);
    unp::kit::ForEachMutation(
        archive, kMutations,
        [&](const unp::kit::Mutation& m) {
            WalkOptions options = OptionsFor(f);
            // Limits items to 1 MiB, so that a damaged size field cannot ask for a huge one.
            // Together with the call limit below it bounds the work for each copy.
            options.maxItemSize = 1 << 20;
            options.maxCalls = 64;
            options.tempFolder = dir / "tmp";
            // Odd-numbered copies go to temporary files and even ones to buffers, so one run
            // covers both delivery paths; copy 7, for example, uses files.
            options.delivery =
                m.number % 2 ? unp::kit::Delivery::Files : unp::kit::Delivery::Buffers;
            const WalkOutcome walk = unp::kit::Walk(&unp::OpenZip, m.bytes, options);
            // These checks are not fatal, so one bad copy does not end the run, and the number and
            // description say which copy it was.
            EXPECT_EQ(walk.exceptions, 0) << m.number << ": " << m.what;
            EXPECT_EQ(walk.leftovers, 0u) << m.number << ": " << m.what;
            EXPECT_FALSE(walk.ranOut) << m.number << ": " << m.what;
        },
        64);
}

// The fixture name becomes part of the test name, where GoogleTest accepts only letters, digits
// and underscores, and it must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Zip, ZipKit, ::testing::ValuesIn(kKitFixtures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace oxa::unptest
