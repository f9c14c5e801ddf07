// Cure programs on PE fixtures made field by field: the cured file is compared (cmp) with the
// expected bytes; a failing cure leaves the original byte for byte, also above 16 MiB and
// after the program lengthened the file, with no copy or journal left; modes survive.
#include "fixture_builder.h"
#include "oxa/platform/text.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"
#include "signature_fixture.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxa::engine::signatures::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::span<const std::byte> span) {
    Bytes out(span.size());
    std::memcpy(out.data(), span.data(), span.size());
    return out;
}

// Two sections (.text at 0x200, .data at 0x400, 0x200 raw bytes each), entry in .text.
Bytes HostPe(std::uint32_t entry = 0x1010) {
    classify::test::PeSpec spec;
    spec.entry_point = entry;
    spec.sections = {{".text", 0x200, 0x1000, 0x200, 0x200},
                     {".data", 0x200, 0x2000, 0x200, 0x400}};
    return ToBytes(spec.Build().span());
}

class CureTest : public ::testing::Test {
  protected:
    void SetUp() override { FailAllocationsAfter(-1); }
    void TearDown() override { FailAllocationsAfter(-1); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static bool Same(const std::string& a, const std::string& b) {
        return oxa::test::RunTool({"cmp", "-s", a, b}).status == 0;
    }

    // The object as the object services would leave it: head window, PE headers, section
    // table; opened when `open` (its descriptor is what the cure checks the name against).
    void Load(Records& r, const std::string& path, const Bytes& bytes, bool open = true) {
        const std::u16string name = platform::Utf8ToUtf16(path);
        std::memcpy(r.object->FileName, name.data(), name.size() * 2);
        records::SetFileSize(*r.object, static_cast<std::int64_t>(bytes.size()));
        std::memcpy(r.object->ObjectWindow1, bytes.data(),
                    std::min<std::size_t>(bytes.size(), 65536));
        std::uint32_t lfanew = 0;
        std::memcpy(&lfanew, bytes.data() + 0x3C, 4);
        if (lfanew + 24 + 224 + 80 <= bytes.size()) {
            std::memcpy(r.work->PEHeaders, bytes.data() + lfanew, 264);
            std::memcpy(r.work->SectionTable, bytes.data() + lfanew + 24 + 224, 2 * 40);
        }
        r.object->IsPE = 1;
        r.object->VMode = 1;
        if (open) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            records::SetFileHandle(*r.object,
                                   reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
            r.object->Opened = 1;
        }
    }

    // Scans with one record: "MZ" at 1, and the cure program.
    void ScanAndCure(Records& r, const std::vector<Cure>& program, std::uint32_t maxCure = 0) {
        TableBuilder builder;
        builder.Add(Table::Win32, "Win32/Fixture", {{kCompare, 1, 1, 0, 0, Hex("4D5A")}}, program,
                    maxCure);
        const TEngineFunctions services = RealServices();
        ScanEnvironment env = Environment(builder.tables(), services);
        env.journalFolder = (dir_ / "journal").string();
        env.writeDump = [this](std::int32_t, const TScanObject&, std::string_view source,
                               std::string_view message) {
            dumps_.push_back(std::string(source) + " " + std::string(message));
        };
        ScanWin32(1, *r.object, *r.work, env);
        if (r.object->Opened != 0)
            ::close(static_cast<int>(
                reinterpret_cast<std::intptr_t>(records::GetFileHandle(*r.object))));
    }

    const oxa::test::ScratchFolder scratch_{"cure"};
    const fs::path dir_{scratch_.path()};
    std::vector<std::string> dumps_;
};

TEST_F(CureTest, DelFVirusCutsTheAppendedBody) {
    const Bytes host = HostPe();
    Bytes infected = host;
    for (int i = 0; i < 3000; ++i)
        infected.push_back(static_cast<std::uint8_t>(i * 7));
    const std::string path = Write("a.exe", infected);
    const std::string expected = Write("a.expected", host);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kDelFVirus, 0, 0, 0}});
    EXPECT_EQ(r.object->Detection, 2);
    EXPECT_EQ(r.object->Curable, 1);
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_EQ(r.object->Opened, 0);
    EXPECT_TRUE(Same(path, expected));
}

TEST_F(CureTest, VirusCopyPutsTheSavedHeadBack) {
    const Bytes host = HostPe();
    Bytes infected = host;
    infected.insert(infected.end(), host.begin(), host.begin() + 64); // the saved head
    std::fill(infected.begin() + 2, infected.begin() + 0x3C, 0xE9);   // the jump over it
    const std::string path = Write("b.exe", infected);
    const std::string expected = Write("b.expected", host);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kVirusCopy, 64}});
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_TRUE(Same(path, expected));
}

TEST_F(CureTest, DelLastPEObjectRemovesTheSectionAndItsHeader) {
    const Bytes infected = HostPe(0x2010); // entry in the last section
    Bytes host = infected;
    host.resize(0x400);
    const std::size_t table = 0x80 + 24 + 224;
    std::fill(host.begin() + table + 40, host.begin() + table + 80, 0);
    host[0x80 + 6] = 1;                 // NumberOfSections
    const std::uint32_t image = 0x2000; // SizeOfImage: where the section began
    std::memcpy(host.data() + 0x80 + 24 + 56, &image, 4);
    const std::string path = Write("c.exe", infected);
    const std::string expected = Write("c.expected", host);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kDelLastPEObject}});
    EXPECT_EQ(r.object->Curable, 1);
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_TRUE(Same(path, expected));
}

TEST_F(CureTest, EntryOutsideTheLastSectionMakesSectionRemovalUncurable) {
    const Bytes bytes = HostPe(0x1010);
    const std::string path = Write("d.exe", bytes);
    const std::string original = Write("d.expected", bytes);
    Records r;
    Load(r, path, bytes);
    ScanAndCure(r, {{1, kTruncateLastPEObject, 0x10}});
    EXPECT_EQ(r.object->Detection, 2);
    EXPECT_EQ(r.object->Curable, 0);
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
}

TEST_F(CureTest, TruncateLastPEObjectKeepsAAndRewritesTheHeader) {
    const Bytes infected = HostPe(0x2010);
    Bytes host = infected;
    host.resize(0x400 + 0x10);
    const std::size_t last = 0x80 + 24 + 224 + 40;
    const std::uint32_t raw = 0x10, virt = 0x30;
    std::memcpy(host.data() + last + 16, &raw, 4);
    std::memcpy(host.data() + last + 8, &virt, 4);
    const std::string path = Write("e.exe", infected);
    const std::string expected = Write("e.expected", host);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kTruncateLastPEObject, 0x10, 0x30, 1, 1}});
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_TRUE(Same(path, expected));
}

TEST(CureCheckTest, NoValidLastSectionCountsAsOutside) {
    Records r;
    const std::uint32_t entry = 0x1010;
    std::memcpy(r.work->PEHeaders + OXA_PE_ADDRESS_OF_ENTRY_POINT, &entry, 4);
    const auto sections = [&](std::uint16_t n) {
        std::memcpy(r.work->PEHeaders + OXA_PE_NUMBER_OF_SECTIONS, &n, 2);
    };
    const auto last = [&](std::uint16_t n, std::uint32_t va, std::uint32_t vs) {
        std::memcpy(r.work->SectionTable + (n - 1) * 40 + 12, &va, 4);
        std::memcpy(r.work->SectionTable + (n - 1) * 40 + 8, &vs, 4);
    };
    sections(0);
    EXPECT_TRUE(EntryOutsideLastSection(*r.work));
    sections(181);
    EXPECT_TRUE(EntryOutsideLastSection(*r.work));
    sections(180);
    last(180, 0x1000, 0x100);
    EXPECT_FALSE(EntryOutsideLastSection(*r.work));
    last(180, 0x1011, 0x100);
    EXPECT_TRUE(EntryOutsideLastSection(*r.work));
    last(180, 0xFFFFFF00, 0xFFFFFFFF); // no wrap around 2^32
    EXPECT_TRUE(EntryOutsideLastSection(*r.work));
}

TEST_F(CureTest, FailingCureRestoresTheFileItLengthened) {
    const Bytes bytes = HostPe();
    const std::string path = Write("f.exe", bytes);
    const std::string original = Write("f.expected", bytes);
    Records r;
    Load(r, path, bytes);
    // Copies 16 bytes and lengthens the file to 1 MiB, then an operation that fails.
    ScanAndCure(r, {{1, kCopyFileData, 0, 0x100, 16, 1 << 20, 0}, {1, 0}});
    EXPECT_EQ(r.object->Detection, 2);
    EXPECT_EQ(r.object->Curable, 1);
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
}

TEST_F(CureTest, OutOfWindowOffsetsFailTheItemAndRestore) {
    const Bytes bytes = HostPe();
    const std::string path = Write("g.exe", bytes);
    const std::string original = Write("g.expected", bytes);
    for (const Cure& bad : {Cure{1, kGet32, INT32_MIN}, Cure{1, kGet32, INT32_MAX},
                            Cure{9, kPut32, 65533}, Cure{5, kPut8, -1}, Cure{1, kGet16, 131071},
                            Cure{1, kDecipher, 65537, 0, 0, 0, 1 << 16 | 1}, Cure{1, kDecipher, -1},
                            Cure{9, kDecipher, 16, 65530}, Cure{0, kGet8, 0}, Cure{11, kGet8, 0}}) {
        SCOPED_TRACE(::testing::Message() << "op " << int(bad.op) << " a " << bad.a);
        Records r;
        Load(r, path, bytes);
        ScanAndCure(r, {{1, kCopyFileData, 0, 0x100, 64, 0, 0}, bad});
        EXPECT_EQ(r.object->Cured, 0);
        EXPECT_TRUE(Same(path, original));
    }
}

// Everything in the test's folder but the files it wrote itself.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".expected" &&
            entry.path().extension() != ".exe")
            names.push_back(entry.path().string());
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(".oxa-"))
            names.push_back(entry.path().string());
    return names;
}

TEST_F(CureTest, LargeFileFailingCureLeavesTheOriginalAndNoCopy) {
    Bytes bytes = HostPe();
    bytes.resize((16u << 20) + 1, 0x77);
    const std::string path = Write("h.exe", bytes);
    const std::string original = Write("h.expected", bytes);
    Records r;
    Load(r, path, bytes);
    ScanAndCure(r, {{1, kVirusSdvig, 100}, {1, 0}});
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(CureTest, LargeFileIsCuredWhole) {
    Bytes big = HostPe();
    big.resize((16u << 20) + 1, 0x77);
    const std::string bigPath = Write("i.exe", big);
    const std::string expected = Write("i.expected", Bytes(big.begin() + 100, big.end()));
    Records r;
    Load(r, bigPath, big);
    ScanAndCure(r, {{1, kVirusSdvig, 100}});
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_TRUE(Same(bigPath, expected));
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(CureTest, NoCureBufferNoCure) {
    const Bytes small = HostPe();
    const std::string path = Write("j.exe", small);
    const std::string original = Write("j.expected", small);
    Records s;
    Load(s, path, small);
    FailAllocationsAfter(0); // the cure buffer's memory is refused
    ScanAndCure(s, {{1, kVirusSdvig, 100}});
    EXPECT_EQ(s.object->Curable, 1);
    EXPECT_EQ(s.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
    EXPECT_EQ(OutstandingAllocations(), 0);
    EXPECT_EQ(Leftovers(dir_), std::vector<std::string>{});
}

TEST_F(CureTest, ReadOnlyFileIsCuredAndKeepsItsMode) {
    const Bytes host = HostPe();
    Bytes infected = host;
    infected.resize(infected.size() + 500, 0x41);
    const std::string path = Write("k.exe", infected);
    const std::string expected = Write("k.expected", host);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kDelFVirus, 0}});
    EXPECT_EQ(r.object->Cured, 1);
    EXPECT_TRUE(Same(path, expected));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);

    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    Records failing;
    Load(failing, path, host);
    ScanAndCure(failing, {{1, kVirusSdvig, 10}, {1, 0}});
    EXPECT_EQ(failing.object->Cured, 0);
    EXPECT_TRUE(Same(path, expected));
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0400u);
}

TEST_F(CureTest, SymlinksAndSwappedFilesAreNeverCured) {
    const Bytes infected = [] {
        Bytes b = HostPe();
        b.resize(b.size() + 100, 1);
        return b;
    }();
    const std::string target = Write("l.exe", infected);
    const std::string original = Write("l.expected", infected);
    const std::string link = (dir_ / "link.exe").string();
    fs::create_symlink(target, link);
    Records r;
    Load(r, link, infected, false);
    ScanAndCure(r, {{1, kDelFVirus, 0}});
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(target, original));

    // The descriptor the scan read is another file than the name now shows.
    const std::string other = Write("m.exe", infected);
    Records s;
    Load(s, other, infected);
    const std::u16string name = platform::Utf8ToUtf16(target);
    std::memcpy(s.object->FileName, name.data(), (name.size() + 1) * 2);
    ScanAndCure(s, {{1, kDelFVirus, 0}});
    EXPECT_EQ(s.object->Cured, 0);
    EXPECT_TRUE(Same(target, original));
}

TEST_F(CureTest, SizeLimitAndMemoryObjectsAreNotCured) {
    Bytes infected = HostPe();
    infected.resize(infected.size() + 100, 1);
    const std::string path = Write("n.exe", infected);
    const std::string original = Write("n.expected", infected);
    Records r;
    Load(r, path, infected);
    ScanAndCure(r, {{1, kDelFVirus, 0}}, static_cast<std::uint32_t>(infected.size() - 1));
    EXPECT_EQ(r.object->Curable, 1);
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));

    Records m;
    Load(m, path, infected, false);
    m.object->InMemory = 1;
    ScanAndCure(m, {{1, kDelFVirus, 0}});
    EXPECT_EQ(m.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
}

// An outside function that throws: the program answers false with an error dump, and the
// file comes back from the backup.
bool ThrowingCopy(int32_t, TScanObject*, int32_t, int32_t, int32_t, const int64_t*) {
    throw std::runtime_error("surgery failed");
}

TEST_F(CureTest, ExceptionsWriteAnErrorDumpAndRestore) {
    const Bytes bytes = HostPe();
    const std::string path = Write("o.exe", bytes);
    const std::string original = Write("o.expected", bytes);
    Records r;
    Load(r, path, bytes);
    TableBuilder builder;
    builder.Add(Table::Win32, "T", {{kCompare, 1, 1, 0, 0, Hex("4D5A")}},
                {{1, kVirusSdvig, 10}, {1, kCopyFileData, 0, 0, 1}});
    TEngineFunctions services = RealServices();
    services.CopyFileData = ThrowingCopy;
    ScanEnvironment env = Environment(builder.tables(), services);
    env.writeDump = [this](std::int32_t, const TScanObject&, std::string_view source,
                           std::string_view message) {
        dumps_.push_back(std::string(source) + " " + std::string(message));
    };
    ScanWin32(1, *r.object, *r.work, env);
    EXPECT_EQ(r.object->Cured, 0);
    EXPECT_TRUE(Same(path, original));
    EXPECT_EQ(dumps_, std::vector<std::string>{"ScanWin32Cure:RunCureFunction Error curing file!"});
}

TEST_F(CureTest, WindowOperationsFollowLinks) {
    TableBuilder builder;
    builder.Add(Table::Win32, "W", {{kCompare, 1, 1, 0, 0, Hex("4D5A")}},
                {{1, kGet32, 0x10},                               // Results[1] := 0x200
                 {1, kGet32, 4, 0, 0, 0, 0, 1},                   // UInt32 at 4 + 0x200
                 {1, kPut8, 0, 0xAB, 0, 0, 0, 2},                 // byte at Results[2]
                 {1, kGet32, 0x10, 0, 0, 0, 0, 1},                // link 1 in item 4: base
                 {1, kDecipher, 4, 0, 0x55, 0, 1 << 16 | 1, 4}}); // zero key: linked
    const TEngineFunctions services = RealServices();
    Records r;
    r.Put(1, 0, Hex("4D5A"));
    r.Put(1, 0x10, Hex("00020000"));
    r.Put(1, 0x204, Hex("00300000"));
    const ScanEnvironment env = Environment(builder.tables(), services);
    EXPECT_TRUE(RunCureFunction(1, *r.object, *r.work, 0, env));
    EXPECT_EQ(r.object->ObjectWindow1[0x3000], 0xAB);

    TableBuilder unlinked;
    unlinked.Add(Table::Win32, "U", {{kCompare, 1, 1, 0, 0, Hex("4D5A")}},
                 {{1, kGetOriginalEP, 0, 0, 0, 0, 0, 0}}); // B = 0 needs a link
    EXPECT_FALSE(
        RunCureFunction(1, *r.object, *r.work, 0, Environment(unlinked.tables(), services)));
    TableBuilder zero;
    zero.Add(Table::Win32, "Z", {{kCompare, 1, 1, 0, 0, Hex("4D5A")}}, {{1, 0}});
    EXPECT_FALSE(RunCureFunction(1, *r.object, *r.work, 0, Environment(zero.tables(), services)));
    EXPECT_FALSE(RunCureFunction(1, *r.object, *r.work, 7, Environment(zero.tables(), services)));
    EXPECT_EQ(OutstandingAllocations(), 0);
}

} // namespace
} // namespace oxa::engine::signatures::test
