// oxahal.so as a caller sees it: exactly the nine exports, oxamm.so found beside it, the
// loading thread's scheduling untouched by the load, and every export giving the results of
// the generic forms. ctest runs this program once per form set (OXAHAL_FORMS).
#include "cipher.h"
#include "crc32_two_lane.h"
#include "filter_text.h"
#include "forms_search.h"
#include "modexp.h"
#include "oxa/test/command.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string kLibrary = std::string(OXA_DIST_DIR) + "/oxahal.so";
const std::set<std::string> kExports = {"FindMemory",     "FilterText", "CRC32Update",
                                        "CompareMemNew",  "ModExp",     "MoveNew",
                                        "CompareMemMask", "AVEPos",     "CryptBuffer"};

struct LibraryDeleter {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryDeleter>;

Library Open() {
    return Library(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL));
}

template <typename Fn> Fn Symbol(const Library& library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library.get(), name));
}

TEST(OxahalLibraryTest, ExportsExactlyTheNineNames) {
    std::istringstream lines(oxa::test::RunTool({"nm", "-D", "--defined-only", kLibrary}).output);
    std::set<std::string> names;
    for (std::string address, type, name; lines >> address >> type >> name;)
        names.insert(name);
    EXPECT_EQ(names, kExports);
}

TEST(OxahalLibraryTest, NeedsTheMemoryLibraryFromItsOwnFolder) {
    const std::string dynamic = oxa::test::RunTool({"readelf", "-d", kLibrary}).output;
    EXPECT_NE(dynamic.find("Shared library: [oxamm.so]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Library runpath: [$ORIGIN]"), std::string::npos) << dynamic;
}

struct Scheduling {
    int policy;
    int priority;
    int nice;
    bool operator==(const Scheduling&) const = default;
};

Scheduling Current() {
    sched_param param{};
    sched_getparam(0, &param);
    return {sched_getscheduler(0), param.sched_priority,
            getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
}

// Each test runs in a process of its own, so this dlopen is the one that runs the selection.
TEST(OxahalLibraryTest, LoadingLeavesSchedulingAsItWas) {
    std::thread([] {
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 3), 0);
        const Scheduling before = Current();
        const Library library = Open();
        ASSERT_TRUE(library) << dlerror();
        EXPECT_EQ(Current(), before);
    }).join();
}

TEST(OxahalLibraryTest, UnloadsCompletely) {
    Library library = Open();
    ASSERT_TRUE(library) << dlerror();
    library.reset();
    void* again = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(again, nullptr);
    if (again != nullptr) dlclose(again);
}

class OxahalExportsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(library_) << dlerror(); }
    std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned alphabet = 256) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v)
            b = static_cast<std::uint8_t>(random_() % alphabet);
        return v;
    }
    Library library_ = Open();
    std::mt19937 random_{77};
};

TEST_F(OxahalExportsTest, SearchCompareAndCopyAgreeWithTheGenericForms) {
    const auto find = Symbol<decltype(&::FindMemory)>(library_, "FindMemory");
    const auto compare = Symbol<decltype(&::CompareMemNew)>(library_, "CompareMemNew");
    const auto move = Symbol<decltype(&::MoveNew)>(library_, "MoveNew");
    const auto mask = Symbol<decltype(&::CompareMemMask)>(library_, "CompareMemMask");
    ASSERT_TRUE(find && compare && move && mask);
    for (int round = 0; round < 200; ++round) {
        const auto buffer = RandomBytes(1 + random_() % 3000, 4);
        const auto length = static_cast<std::int32_t>(buffer.size());
        const std::int32_t patternLength = 1 + static_cast<std::int32_t>(random_() % 20);
        const auto pattern = RandomBytes(static_cast<std::size_t>(patternLength), 4);
        ASSERT_EQ(
            find(buffer.data(), pattern.data(), length, patternLength),
            oxa::hal::FindMemoryGeneric(buffer.data(), pattern.data(), length, patternLength));

        auto other = buffer;
        if (random_() % 2 != 0) other[random_() % other.size()] ^= 1;
        const auto n = static_cast<std::uint32_t>(other.size());
        ASSERT_EQ(compare(buffer.data(), other.data(), n),
                  oxa::hal::CompareMemNewGeneric(buffer.data(), other.data(), n));
        const auto maskBytes = RandomBytes(other.size());
        ASSERT_EQ(mask(buffer.data(), other.data(), n, maskBytes.data()),
                  oxa::hal::CompareMemMaskImpl(buffer.data(), other.data(), n, maskBytes.data()));

        // Overlapping copy within one buffer, both directions.
        auto viaLibrary = buffer;
        auto viaGeneric = buffer;
        const auto count = static_cast<std::int32_t>(random_() % buffer.size());
        const std::size_t from = random_() % (buffer.size() - static_cast<std::size_t>(count));
        const std::size_t to = random_() % (buffer.size() - static_cast<std::size_t>(count));
        move(viaLibrary.data() + from, viaLibrary.data() + to, count);
        oxa::hal::MoveNewGeneric(viaGeneric.data() + from, viaGeneric.data() + to, count);
        ASSERT_EQ(viaLibrary, viaGeneric);
    }
}

TEST_F(OxahalExportsTest, CrcPositionAndModExpAgreeWithTheCore) {
    const auto crc = Symbol<decltype(&::CRC32Update)>(library_, "CRC32Update");
    const auto pos = Symbol<decltype(&::AVEPos)>(library_, "AVEPos");
    const auto modexp = Symbol<decltype(&::ModExp)>(library_, "ModExp");
    ASSERT_TRUE(crc && pos && modexp);

    const auto data = RandomBytes(5000);
    std::uint32_t viaLibrary = 0;
    std::uint32_t reference = 0;
    crc(&viaLibrary, data.data(), static_cast<std::uint32_t>(data.size()));
    oxa::hal::CRC32UpdateBytewise(&reference, data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(viaLibrary, reference);

    // Length-prefixed strings: "ABCABD" contains "ABD" at position 4.
    const auto prefixed = [](std::string_view text) {
        std::vector<std::uint8_t> s(4 + text.size());
        const auto n = static_cast<std::int32_t>(text.size());
        std::memcpy(s.data(), &n, 4);
        std::memcpy(s.data() + 4, text.data(), text.size());
        return s;
    };
    const auto sub = prefixed("ABD");
    const auto str = prefixed("ABCABD");
    EXPECT_EQ(pos(sub.data() + 4, str.data() + 4), 4);

    const auto mod = [] {
        std::vector<std::uint8_t> m(oxa::hal::kModExpNumberBytes, 0);
        m[0] = 7;
        return m;
    }();
    auto value = mod;
    value[0] = 2;
    auto exponent = mod;
    exponent[0] = 5;
    modexp(3, mod.data(), exponent.data(), value.data(), value.data());
    EXPECT_EQ(value[0], 4); // 2^5 mod 7
}

TEST_F(OxahalExportsTest, EveryCipherEntryAgreesWithItsGenericForm) {
    const auto crypt = Symbol<decltype(&::CryptBuffer)>(library_, "CryptBuffer");
    ASSERT_NE(crypt, nullptr);
    const auto source = RandomBytes(1003);
    const auto key = RandomBytes(8);
    for (std::uint32_t op = 1; op <= 9; ++op) {
        for (const std::uint32_t width : {1U, 2U, 4U, 8U}) {
            const std::uint32_t mode = op << 16 | width;
            std::vector<std::uint8_t> viaLibrary(source.size(), 0x5A);
            std::vector<std::uint8_t> viaGeneric(source.size(), 0x5A);
            const auto count = static_cast<std::uint32_t>(source.size());
            crypt(source.data(), viaLibrary.data(), count, key.data(), mode);
            oxa::hal::CryptBufferWith(oxa::hal::kCipherGeneric, source.data(), viaGeneric.data(),
                                      count, key.data(), mode);
            EXPECT_EQ(viaLibrary, viaGeneric) << "operation " << op << " width " << width;
        }
    }
}

TEST_F(OxahalExportsTest, FilterTextAgreesWithTheGenericForm) {
    const auto filter = Symbol<decltype(&::FilterText)>(library_, "FilterText");
    ASSERT_NE(filter, nullptr);
    struct Work {
        std::vector<std::uint8_t> flat = std::vector<std::uint8_t>(4096, 0xEE);
        std::vector<std::uint8_t> storage =
            std::vector<std::uint8_t>(oxa::hal::kFilterLineSlots * 260, 0xEE);
        std::vector<std::uint8_t*> lines = std::vector<std::uint8_t*>(oxa::hal::kFilterLineSlots);
        std::vector<std::int32_t> starts =
            std::vector<std::int32_t>(oxa::hal::kFilterLineSlots, -7);
        std::int32_t count = -7;
        std::int32_t flatLength = -7;
        Work() {
            for (std::size_t k = 0; k < lines.size(); ++k)
                lines[k] = storage.data() + k * 260 + 4;
        }
        void Run(oxa::hal::FilterTextFn form, std::string_view text) {
            form(flat.data(), reinterpret_cast<const std::uint8_t*>(text.data()), starts.data(),
                 lines.data(), &count, &flatLength, static_cast<std::uint32_t>(text.size()),
                 static_cast<std::int32_t>(flat.size()));
        }
    };
    const std::string text = "Sub AutoOpen()\r\n  x = \"Hello, World\" ' note\r\nEnd Sub\r\n";
    Work viaLibrary;
    Work viaGeneric;
    viaLibrary.Run(filter, text);
    viaGeneric.Run(oxa::hal::FilterTextGeneric, text);
    EXPECT_GT(viaGeneric.flatLength, 0);
    EXPECT_EQ(viaLibrary.flat, viaGeneric.flat);
    EXPECT_EQ(viaLibrary.storage, viaGeneric.storage);
    EXPECT_EQ(viaLibrary.starts, viaGeneric.starts);
    EXPECT_EQ(viaLibrary.count, viaGeneric.count);
    EXPECT_EQ(viaLibrary.flatLength, viaGeneric.flatLength);
}

} // namespace
