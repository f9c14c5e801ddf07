// oxaunp1.so as the engine sees it (through dlopen), and the installed 7-Zip library's
// binary layout, which the adapter's declarations must match.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "support.h"

namespace oxa::unptest {
namespace {

const char* const kFamilies[] = {"ACE", "ARJ", "CABIS", "CABMS", "CHM", "ISO",
                                 "OLE", "RAR", "WISE", "ZIP",   "ZIP7"};
const char* const kWithoutReader[] = {"ACE", "ARJ", "CABIS", "CABMS", "CHM",
                                      "ISO", "OLE", "RAR",   "WISE",  "ZIP"};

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
    // No Windows API name may leak out of the library (the 7-Zip library exports its own).
    for (const char* name : {"SysAllocString", "VariantClear", "GetLastError", "CreateObject"}) {
        EXPECT_EQ(dlsym(unp.module, name), nullptr) << name;
    }
}

TEST(Exports, FamiliesWithoutAReaderOpenNothingAndRefuseHandles) {
    Unpacker unp;
    ScratchDir dir;
    ASSERT_EQ(Shell("head -c 1000 /dev/urandom > " + Quote(dir / "f")).status, 0);
    const std::string path = dir / "f";
    const std::u16string wide(path.begin(), path.end());
    std::vector<char16_t> name(OXA_UNP_NAME_CHARS), temp(OXA_UNP_PATH_CHARS);
    void* buffer = nullptr;
    int32_t size = 0;
    for (const char* family : kWithoutReader) {
        EXPECT_EQ(unp.open(family)(1, wide.c_str(), 0, nullptr, 0, 0x0FFFFFFF), 0u) << family;
        EXPECT_EQ(unp.first(family)(0, name.data(), temp.data(), &buffer, &size, nullptr),
                  OXA_UNP_BAD_HANDLE);
        EXPECT_EQ(unp.next(family)(0xdeadbeef, name.data(), temp.data(), &buffer, &size, nullptr),
                  OXA_UNP_BAD_HANDLE);
        EXPECT_EQ(unp.close(family)(0xdeadbeef), OXA_UNP_BAD_HANDLE);
    }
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
    if (!HaveTool("7z")) GTEST_SKIP();
    ScratchDir dir;
    ASSERT_EQ(Shell("cd " + Quote(dir.path()) + " && echo hello > h && 7z a -bd h.7z h >/dev/null")
                  .status, 0);
    const WalkResult walk = Walk("ZIP7 " + Quote(dir / "h.7z"), dir / "tmp");
    ASSERT_EQ(walk.lines.size(), 1u);
    EXPECT_EQ(walk.lines[0].hash, HashBytes("hello\n", 6));
}

} // namespace
} // namespace oxa::unptest
