// oxaunp1.so as the engine sees it (through dlopen), and the installed 7-Zip library's
// binary layout, which the adapter's declarations must match.
#include "support.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace oxa::unptest {
namespace {

const char* const kFamilies[] = {"ACE", "ARJ", "CABIS", "CABMS", "CHM", "ISO",
                                 "OLE", "RAR", "WISE",  "ZIP",   "ZIP7"};

TEST(Exports, EveryFamilyHasItsFourExports) {
    Unpacker unp;
    for (const char* family : kFamilies) {
        EXPECT_NE(unp.open(family), nullptr) << family;
        EXPECT_NE(unp.first(family), nullptr) << family;
        EXPECT_NE(unp.next(family), nullptr) << family;
        EXPECT_NE(unp.close(family), nullptr) << family;
    }
    EXPECT_NE(unp.memInit, nullptr);
    EXPECT_NE(unp.init, nullptr);
    EXPECT_NE(unp.probeTar, nullptr);
    EXPECT_NE(unp.probeWise, nullptr);
    EXPECT_NE(dlsym(unp.module, "OLE_Clear"), nullptr);
    EXPECT_NE(dlsym(unp.module, "SetBreakFlag"), nullptr);
    // No Windows API name may leak out of the library (the 7-Zip library exports its own).
    for (const char* name : {"SysAllocString", "VariantClear", "GetLastError", "CreateObject"}) {
        EXPECT_EQ(dlsym(unp.module, name), nullptr) << name;
    }
}

TEST(Exports, NoFamilyOpensRandomBytesAndEveryOneRefusesUnknownHandles) {
    Unpacker unp;
    ScratchDir dir;
    ASSERT_EQ(Shell("head -c 1000 /dev/urandom > " + Quote(dir / "f")).status, 0);
    const std::string path = dir / "f";
    const std::u16string wide(path.begin(), path.end());
    std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
    void* buffer = nullptr;
    int32_t size = 0;
    for (const char* family : kFamilies) {
        EXPECT_EQ(unp.open(family)(1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF), 0u) << family;
        EXPECT_EQ(unp.first(family)(0, name.data(), temp.data(), &buffer, &size, nullptr),
                  OXA_UNP_BAD_HANDLE);
        EXPECT_EQ(unp.next(family)(0xdeadbeef, name.data(), temp.data(), &buffer, &size, nullptr),
                  OXA_UNP_BAD_HANDLE);
        EXPECT_EQ(unp.close(family)(0xdeadbeef), OXA_UNP_BAD_HANDLE);
    }
}

// The caller's break byte reaches a running decoder: with it set, a 256 MiB gzip item is
// stopped at the decoder's first poll and not delivered, nothing is left in the temporary
// folder, and the same walk delivers the item once the byte is cleared.
TEST(Exports, ABreakByteStopsTheDecoderOfItsContextOnly) {
    Unpacker unp;
    ScratchDir dir;
    ASSERT_EQ(Shell("head -c 268435456 /dev/zero | gzip -1 > " + Quote(dir / "zeros.gz")).status,
              0);
    const std::string tmp = dir / "tmp";
    ASSERT_EQ(Shell("mkdir -p " + Quote(tmp)).status, 0);
    const std::u16string wideTmp(tmp.begin(), tmp.end());
    unp.init(wideTmp.c_str());
    const auto setBreak =
        reinterpret_cast<decltype(&::SetBreakFlag)>(dlsym(unp.module, "SetBreakFlag"));
    ASSERT_NE(setBreak, nullptr);
    const std::string path = dir / "zeros.gz";
    const std::u16string wide(path.begin(), path.end());
    std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
    volatile std::uint8_t breakByte = 1;
    constexpr int32_t kCtx = 9;
    setBreak(kCtx, &breakByte);
    const auto walkFirst = [&](int32_t ctx) {
        const OxaUnpHandle handle = unp.open("ZIP7")(ctx, wide.c_str(), 0, nullptr, 0, 0x7FFFFFFF);
        EXPECT_NE(handle, 0u);
        void* buffer = nullptr;
        int32_t size = 0;
        const int32_t code =
            unp.first("ZIP7")(handle, name.data(), temp.data(), &buffer, &size, nullptr);
        if (code == OXA_UNP_ITEM && size == 0 && temp[0] != 0) {
            const std::u16string file(temp.data());
            std::remove(std::string(file.begin(), file.end()).c_str());
        }
        unp.close("ZIP7")(handle);
        return code;
    };
    EXPECT_NE(walkFirst(kCtx), OXA_UNP_ITEM);
    EXPECT_EQ(CountFiles(tmp), 0u);
    EXPECT_EQ(walkFirst(kCtx + 1), OXA_UNP_ITEM); // another context does not see the byte
    breakByte = 0;
    EXPECT_EQ(walkFirst(kCtx), OXA_UNP_ITEM);
    setBreak(kCtx, nullptr);
    EXPECT_EQ(CountFiles(tmp), 0u);
}

// The reader's reason behind an answer that is not an item reaches callers through
// GetDiagnostic; after a delivered item there is none, and an unknown handle is refused.
TEST(Exports, GetDiagnosticSaysWhyAnAnswerWasNotAnItem) {
    Unpacker unp;
    ScratchDir dir;
    const std::string archive = dir / "x.arj";
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && seq 1 30000 > a && echo fine > b && " +
                    "arj a -m1 -y x.arj a b >/dev/null && " +
                    "printf '\\377\\377\\377\\377' | dd of=x.arj bs=1 seek=3000 " +
                    "conv=notrunc status=none")
                  .status,
              0);
    const auto diagnose =
        reinterpret_cast<decltype(&::GetDiagnostic)>(dlsym(unp.module, "GetDiagnostic"));
    ASSERT_NE(diagnose, nullptr);
    EXPECT_EQ(diagnose(0xdeadbeef, nullptr, 0), OXA_UNP_BAD_HANDLE);

    const std::u16string wide(archive.begin(), archive.end());
    const OxaUnpHandle handle = unp.open("ARJ")(1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF);
    ASSERT_NE(handle, 0u);
    std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
    void* buffer = nullptr;
    int32_t size = 0;
    std::array<char, 256> why{};

    const int32_t damaged =
        unp.first("ARJ")(handle, name.data(), temp.data(), &buffer, &size, nullptr);
    EXPECT_TRUE(damaged == OXA_UNP_DATA_ERROR || damaged == OXA_UNP_CRC_ERROR) << damaged;
    const int32_t length = diagnose(handle, why.data(), static_cast<int32_t>(why.size()));
    EXPECT_GT(length, 0);
    EXPECT_EQ(std::strlen(why.data()), static_cast<std::size_t>(std::min<int32_t>(length, 255)));
    EXPECT_EQ(diagnose(handle, nullptr, 0), length); // the length alone

    ASSERT_EQ(unp.next("ARJ")(handle, name.data(), temp.data(), &buffer, &size, nullptr),
              OXA_UNP_ITEM);
    EXPECT_EQ(diagnose(handle, why.data(), static_cast<int32_t>(why.size())), 0);
    EXPECT_EQ(why[0], '\0');
    unp.close("ARJ")(handle);
    EXPECT_EQ(diagnose(handle, nullptr, 0), OXA_UNP_BAD_HANDLE);
}

TEST(Exports, InitRefusesAnOverlongFolder) {
    Unpacker unp;
    std::u16string folder(3000, u'a');
    EXPECT_EQ(unp.init(folder.c_str()), 0); // refused, answered 0 as always, no overflow
    EXPECT_EQ(unp.init(nullptr), 0);
}

// The adapter declares the vtables of 7-Zip 23 and later for Linux (IUnknown without a
// virtual destructor). Another layout in the installed library must fail here, loudly.
TEST(SevenZipAbi, InstalledLibraryHasTheDeclaredLayout) {
    const char* configured = std::getenv("OXA_7Z_LIBRARY");
    void* lib = dlopen(configured ? configured : "/usr/lib/p7zip/7z.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    struct Variant {
        uint16_t vt, r1, r2, r3;
        uint64_t value, spare;
    };
    using ModuleProp = int32_t (*)(uint32_t, Variant*);
    auto moduleProp = reinterpret_cast<ModuleProp>(dlsym(lib, "GetModuleProp"));
    ASSERT_NE(moduleProp, nullptr) << "GetModuleProp is missing: a library older than 7-Zip 23";
    Variant type{}, version{};
    ASSERT_EQ(moduleProp(0, &type), 0);
    ASSERT_EQ(moduleProp(1, &version), 0);
    EXPECT_EQ(type.vt, 19);
    EXPECT_EQ(static_cast<uint32_t>(type.value), 0u) << "IUnknown with a virtual destructor";
    EXPECT_GE(static_cast<uint32_t>(version.value) >> 16, 23u);
    dlclose(lib);
}

TEST(SevenZipAbi, FamilyOpensA7zWithTheInstalledLibrary) {
    // The formats are covered end to end by the fixtures; this shows a layout mismatch in
    // one obvious place.
    OXA_REQUIRE(oxa::test::Tool("7z"));
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && echo hello > h && 7z a -bd h.7z h >/dev/null")
                  .status,
              0);
    const WalkResult walk = Walk("ZIP7 " + Quote(dir / "h.7z"), dir / "tmp");
    ASSERT_EQ(walk.lines.size(), 1u);
    EXPECT_EQ(walk.lines[0].hash, HashBytes("hello\n", 6));
}

} // namespace
} // namespace oxa::unptest
