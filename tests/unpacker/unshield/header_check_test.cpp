// The header check libunshield depends on, over unshield's sample header with one field
// damaged at a time: each read libunshield would make out of bounds, into a loop, or into
// one of its asserts and aborts is refused with a message naming the structure, and the
// family then opens nothing (libunshield never sees the header).
#include "../support.h"
#include "oxa/bytes/byte_view.h"
#include "unshield/cabis_family.h"
#include "unshield/header_check.h"
#include "unshield/unshield_format.h"
#include "walk.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

using namespace unp::unshield;
using Bytes = std::vector<std::byte>;

const std::string kFixtures = OXA_UNSHIELD_FIXTURES;

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

// The first non-empty list head of the 71 at `slots`.
std::uint32_t FirstLink(const Bytes& h, std::size_t slots) {
    for (std::size_t i = 0; i < kListSlots; ++i) {
        if (const std::uint32_t link = Get32(h, slots + 4 * i); link != 0) return link;
    }
    return 0;
}

// Where the sample's structures lie, found through the layout rather than written down.
struct Layout {
    explicit Layout(const Bytes& h)
        : base(Get32(h, 12)), fileTable(Get32(h, base + kFileTableOffsetAt)),
          directories(Get32(h, base + kDirectoryCountAt)),
          componentLink(FirstLink(h, base + kComponentOffsetsAt)),
          component(Get32(h, base + componentLink + 4)) {}
    std::size_t FileDescriptor(const Bytes& h, std::uint32_t index) const {
        return base + fileTable + Get32(h, base + fileTable + 4 * (directories + index));
    }
    std::size_t base, fileTable, directories, componentLink, component;
};

struct Damage {
    const char* name;
    std::function<void(Bytes&, const Layout&)> apply;
    const char* message; // part of the refusal
};

const Damage kDamages[] = {
    {"descriptor_past_end", [](Bytes& h, const Layout&) { Put32(h, 12, 0xFFFFFF00u); },
     "cabinet descriptor"},
    {"descriptor_missing", [](Bytes& h, const Layout&) { Put32(h, 16, 0); }, "no cabinet"},
    {"signature", [](Bytes& h, const Layout&) { h[0] = std::byte{'X'}; }, "signature"},
    {"file_count_huge",
     [](Bytes& h, const Layout& l) { Put32(h, l.base + kFileCountAt, 0x7FFFFFFFu); }, "exceed"},
    {"file_table_past_end",
     [](Bytes& h, const Layout& l) { Put32(h, l.base + kFileTableOffsetAt, 0xFFFF0000u); },
     "file table"},
    {"component_list_loops",
     [](Bytes& h, const Layout& l) { Put32(h, l.base + l.componentLink + 8, l.componentLink); },
     "loops"},
    {"component_past_end",
     [](Bytes& h, const Layout& l) { Put32(h, l.base + l.componentLink + 4, 0xFFFFFFF0u); },
     "component descriptor"},
    // libunshield aborts the process on more than 71 file groups in a component.
    {"component_group_count",
     [](Bytes& h, const Layout& l) { Put16(h, l.base + l.component + 4 + kComponentSkipOld, 72); },
     "file groups"},
    // libunshield asserts each descriptor's directory index.
    {"directory_index", [](Bytes& h, const Layout& l) { Put16(h, l.FileDescriptor(h, 3) + 4, 5); },
     "directory"},
    {"descriptor_entry_past_end",
     [](Bytes& h, const Layout& l) {
         Put32(h, l.base + l.fileTable + 4 * (l.directories + 2), 0xFFFFFF00u);
     },
     "file descriptor 2"},
    // A name that starts at the last byte, which is not zero: libunshield would read on.
    {"name_unterminated",
     [](Bytes& h, const Layout& l) {
         h.back() = std::byte{'x'};
         Put32(h, l.FileDescriptor(h, 3),
               static_cast<std::uint32_t>(h.size() - 1 - l.base - l.fileTable));
     },
     "runs past the header"},
};

class HeaderDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(HeaderDamage, IsRefusedBeforeLibunshieldSeesIt) {
    const Bytes sample = ReadAll(kFixtures + "/data1.hdr");
    const Layout layout(sample);
    ASSERT_NE(layout.componentLink, 0u);
    ASSERT_NE(layout.component, 0u);
    std::string why;
    const auto good = CheckHeader(bytes::ByteView(sample), &why);
    ASSERT_TRUE(good) << why;
    EXPECT_EQ(good->files, 4u);
    EXPECT_EQ(good->majorVersion, 5);

    Bytes damaged = sample;
    GetParam().apply(damaged, layout);
    why.clear();
    EXPECT_FALSE(CheckHeader(bytes::ByteView(damaged), &why));
    EXPECT_NE(why.find(GetParam().message), std::string::npos) << why;

    ScratchDir dir;
    std::filesystem::copy_file(kFixtures + "/data1.cab", dir / "data1.cab");
    std::ofstream(dir / "data1.hdr", std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()),
               static_cast<std::streamsize>(damaged.size()));
    const auto walk = unp::kit::WalkPath(&unp::OpenCabIs, dir / "data1.cab");
    EXPECT_FALSE(walk.opened);
    EXPECT_EQ(walk.leftovers, 0u);
}

INSTANTIATE_TEST_SUITE_P(CabIs, HeaderDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cut of the header is refused or passes with all its reads inside the cut.
TEST(CabIsHeaderCheck, EveryTruncationIsDecidedWithoutReadingPastIt) {
    const Bytes sample = ReadAll(kFixtures + "/data1.hdr");
    std::size_t passed = 0;
    for (std::size_t cut = 0; cut < sample.size(); ++cut) {
        const Bytes head(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));
        std::string why;
        if (CheckHeader(bytes::ByteView(head), &why))
            ++passed;
        else
            EXPECT_FALSE(why.empty()) << cut;
    }
    // The sample's last structure (a name) ends in its final byte.
    EXPECT_EQ(passed, 0u);
}

// Two cabinets of wide versions (46 and 209) the fuzz campaign made: a name in each needs
// more UTF-8 bytes than libunshield's conversion buffer holds, and libunshield aborted the
// process on them. The check refuses them and the family opens nothing.
TEST(CabIsHeaderCheck, WideNamesLibunshieldCannotConvertAreRefused) {
    for (const char* name : {"wide-name-abort-a.cab", "wide-name-abort-b.cab"}) {
        SCOPED_TRACE(name);
        const Bytes cabinet = ReadAll(kFixtures + "/" + name);
        std::string why;
        EXPECT_FALSE(CheckHeader(bytes::ByteView(cabinet), &why));
        EXPECT_NE(why.find("does not convert"), std::string::npos) << why;
        ScratchDir dir;
        std::filesystem::copy_file(kFixtures + "/" + name, dir / "data1.cab");
        const auto walk = unp::kit::WalkPath(&unp::OpenCabIs, dir / "data1.cab");
        EXPECT_FALSE(walk.opened);
        EXPECT_EQ(walk.leftovers, 0u);
    }
}

// libunshield's conversion, name by name, written over that cabinet's component name: the
// buffer is twice the name's units with its terminator, plus one, and the unit after the
// terminator is converted too. Whatever else the header holds, only the verdict on this name
// is looked at.
TEST(CabIsHeaderCheck, AWideNameConvertsWhenLibunshieldsBufferHoldsIt) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> units; // the name, its terminator, the unit after it
        bool converts;
    };
    const Case cases[] = {
        {"ASCII", {'A', 'B', 0, 'x'}, true},
        {"one CJK unit fills the buffer exactly", {0x4E2D, 0, 'x'}, true},
        {"two CJK units overflow it", {0x4E2D, 0x6587, 0, 'x'}, false},
        {"two-byte units fit", {0xE9, 0xE9, 0xE9, 0, 'x'}, true},
        {"the unit after the terminator counts", {0xE9, 0xE9, 0xE9, 0, 0x4E2D}, false},
        {"a pair takes four bytes for two units", {0xD83D, 0xDE00, 0, 'x'}, true},
        {"a lone high surrogate before the terminator", {0xD83D, 0, 'x'}, true},
        {"a high surrogate after the terminator", {'A', 0, 0xD800}, false},
    };
    const Bytes original = ReadAll(kFixtures + "/wide-name-abort-a.cab");
    constexpr std::uint32_t kName = 1825; // from the cabinet descriptor
    const std::string verdict = "component name at " + std::to_string(kName) + " does not convert";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes cabinet = original;
        const std::size_t at = Get32(cabinet, 12) + kName;
        for (std::size_t i = 0; i < c.units.size(); ++i)
            Put16(cabinet, at + 2 * i, c.units[i]);
        std::string why;
        const bool passed = CheckHeader(bytes::ByteView(cabinet), &why).has_value();
        EXPECT_EQ(!passed && why.find(verdict) != std::string::npos, !c.converts) << why;
    }
}

} // namespace
} // namespace oxa::unptest
