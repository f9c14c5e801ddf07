// Every stand-in container in build/dist loads with the engine's loader, maps through oxamm
// and exports its whole name list; the documented default answers hold.
#include "module_file/module_file_loader.h"
#include "oxa/oxamm.h"
#include "oxa/services.h"
#include "oxa/test/scratch_folder.h"
#include "primitives_binding.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace ct = oxa::engine::module_file;

struct Module {
    void* handle = nullptr;
    ~Module() {
        if (handle) DynamicFreeLibrary(handle);
    }
    template <class F> F Get(const char* name) const {
        return reinterpret_cast<F>(DynamicGetProcAddress(handle, name));
    }
};

// Decodes and maps a container; the failure message names the step.
std::unique_ptr<Module> Open(const std::string& path, std::string& failure) {
    auto payload =
        ct::DecodeContainerFile(path, oxa::oxabase::HalPrimitives(), ct::EnginePublicKey());
    if (!payload) {
        failure = payload.error().message;
        return nullptr;
    }
    auto module = std::make_unique<Module>();
    module->handle = DynamicLoadLibrary(payload->data(), static_cast<uint32_t>(payload->size()), 1);
    if (!module->handle) {
        failure = "cannot map";
        return nullptr;
    }
    return module;
}

struct StandIn {
    const char* name;
    std::vector<const char*> exports;
};

const std::vector<StandIn>& StandIns() {
    static const std::vector<StandIn> all = {
        {"oxasrv",
         {"SaveFunctions",
          "CollectPE",
          "PE32_RVA2Phys",
          "CollectGLOBALSegs",
          "CollectDOSSegs",
          "CollectPESegs",
          "CollectNESegs",
          "IsDOC",
          "IsTXT",
          "IsEXE",
          "IsMedia",
          "IsRVA32",
          "ReadFileBuffer",
          "IsNE",
          "IsLE",
          "PE64_RVA2Phys",
          "RangeSegZ",
          "AddLog",
          "AddLogW",
          "RangeSegE",
          "IsAnyArchive",
          "IsWin64",
          "AVESetFilePointer",
          "AVEReadFile",
          "AVEWriteFile",
          "AVETruncate",
          "AVEFileInit",
          "CopyFileData",
          "GetOriginalEP",
          "DelLastPEObject",
          "TruncateLastPEObject",
          "VirusCopy",
          "VirusEnd",
          "VirusSdvig",
          "MoveBytes",
          "WriteArrayToFile",
          "SetKeyValue",
          "IsAnyPacker32",
          "CryptoDetectD",
          "CryptoDetectW",
          "GCryptoDetectW",
          "DeCrypt_Word",
          "DeCrypt_Byte",
          "OPEN_MultiEXE",
          "GET_MultiEXE",
          "CLOSE_MultiEXE",
          "DelFVirus"}},
        {"oxavm",
         {"SaveFunctions", "GetCommandSize32", "ShortEmulCode32", "IsBadCommand", "FullEmulCode32",
          "GetCommandSize16"}},
        {"oxarclr", {"SaveFunctions", "KillInRun", "ClearHosts"}},
        {"oxaunrt",
         {"SaveFunctions", "IsUPX", "UnpackUPX", "IsCrypt", "UnpackCrypt", "IsYoda", "UnpackYoda",
          "IsASPACK", "UnpackASPACK", "IsFSG", "UnpackFSG", "IsMew", "UnpackMew", "IsPEDeminisher",
          "UnpackPEDeminisher", "IsUPack", "UnpackUPack"}},
        {"oxascr", {"SaveFunctions", "AVE_InitScript", "AVE_VirusList", "AVE_BASEScript"}},
        {"oxawin", {"SaveFunctions", "AVE_InitWin", "AVE_VirusList", "AVE_BASEWin"}},
    };
    return all;
}

std::string DistPath(const char* name) {
    return std::string(OXA_DIST_DIR) + "/" + name + ".avl";
}

TEST(StandInTest, EveryContainerLoadsMapsAndExportsItsNames) {
    ASSERT_EQ(StandIns()[0].exports.size(), 47u); // SaveFunctions and slots 0-11, 13-46
    for (const StandIn& standIn : StandIns()) {
        SCOPED_TRACE(standIn.name);
        std::string failure;
        auto module = Open(DistPath(standIn.name), failure);
        ASSERT_TRUE(module) << failure;
        for (const char* name : standIn.exports)
            EXPECT_NE(DynamicGetProcAddress(module->handle, name), nullptr) << name;
        // Nothing beyond the list leaks out, such as the helpers' names.
        EXPECT_EQ(DynamicGetProcAddress(module->handle, "Journal"), nullptr);
    }
}

TEST(StandInTest, BaseLibrariesListTheirFixedNames) {
    struct Case {
        const char* library;
        const char* init;
        std::vector<std::string> names;
    };
    for (const Case& c : {Case{"oxascr",
                               "AVE_InitScript",
                               {"Script/StandIn.ScrSample1", "Script/StandIn.ScrSample2"}},
                          Case{"oxawin",
                               "AVE_InitWin",
                               {"Win32/StandIn.WinSample1", "Win32/StandIn.WinSample2",
                                "Win32/StandIn.WinSample3"}}}) {
        SCOPED_TRACE(c.library);
        std::string failure;
        auto module = Open(DistPath(c.library), failure);
        ASSERT_TRUE(module) << failure;
        auto init = module->Get<TAVEInitBase>(c.init);
        auto list = module->Get<TAVEVirusList>("AVE_VirusList");
        ASSERT_TRUE(init && list);
        ASSERT_EQ(init(), static_cast<int32_t>(c.names.size()));
        char buffer[128];
        for (int32_t i = 1; i <= init(); ++i) {
            std::memset(buffer, 'x', sizeof buffer);
            list(i, buffer);
            EXPECT_EQ(std::string(buffer), c.names[static_cast<std::size_t>(i) - 1]);
        }
        for (int32_t outside : {0, -1, init() + 1}) {
            std::memset(buffer, 'x', sizeof buffer);
            list(outside, buffer);
            EXPECT_EQ(buffer[0], 0) << outside;
        }
    }
}

TEST(StandInTest, CleanUpCallsOnlyWriteTheJournal) {
    std::string failure;
    auto module = Open(DistPath("oxarclr"), failure);
    ASSERT_TRUE(module) << failure;
    auto kill = module->Get<TKillInRun>("KillInRun");
    auto clear = module->Get<TClearHosts>("ClearHosts");
    ASSERT_TRUE(kill && clear);
    const oxa::test::ScratchFolder scratch("standin");
    const std::string journal = scratch / "journal.txt";
    kill(3, u"/x/\u00e9.exe", 1); // no journal yet: nothing is written anywhere
    ::setenv("OXA_TEST_JOURNAL", journal.c_str(), 1);
    kill(3, u"/x/\u00e9.exe", 1);
    auto object = std::make_unique<TScanObject>();
    std::memset(object.get(), 0, sizeof *object);
    const char16_t name[] = u"/data/host\xDCFF";
    std::memcpy(reinterpret_cast<unsigned char*>(object.get()) + offsetof(TScanObject, FileName),
                name, sizeof name);
    clear(3, object.get());
    ::unsetenv("OXA_TEST_JOURNAL");
    std::ifstream in(journal);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "oxarclr KillInRun handle=3 flag=1 file=/x/\xC3\xA9.exe\n"
                    "oxarclr ClearHosts handle=3 file=/data/host\xFF\n");
}

// The head window holds the first 64 KiB, the tail window the last 64 KiB; random bytes are
// no known class.
TEST(StandInTest, ObjectServicesFillTheHeadAndTailWindows) {
    std::string failure;
    auto module = Open(DistPath("oxasrv"), failure);
    ASSERT_TRUE(module) << failure;
    auto save = module->Get<TSaveFunctions>("SaveFunctions");
    auto collect = module->Get<TCollectGlobalSegs>("CollectGLOBALSegs");
    auto archive = module->Get<TObjectTest>("IsAnyArchive");
    auto read = module->Get<TReadFileBuffer>("ReadFileBuffer");
    ASSERT_TRUE(save && collect && archive && read);
    TEngineFunctions table{};
    save(&table);

    std::vector<unsigned char> bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    auto object = std::make_unique<TScanObject>();
    auto work = std::make_unique<TScanWork>();
    std::memset(object.get(), 0, sizeof *object);
    std::memset(work.get(), 0, sizeof *work);
    object->InMemory = 1;
    oxa::records::SetFileHandle(*object, bytes.data());
    oxa::records::SetFileSize(*object, static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(collect(1, object.get(), work.get()));
    EXPECT_EQ(oxa::records::GetHeadLength(*object), 65536);
    EXPECT_EQ(oxa::records::GetWindow2Length(*object), 65536);
    EXPECT_EQ(std::memcmp(object->ObjectWindow1, bytes.data(), 65536), 0);
    EXPECT_EQ(std::memcmp(object->ObjectWindow2, bytes.data() + 100000 - 65536, 65536), 0);
    EXPECT_EQ(object->IsPE + object->IsScript + object->IsOLE2 + object->NoDOSScan, 0);
    EXPECT_FALSE(archive(object.get(), work.get()));
    EXPECT_EQ(oxa::records::GetArchType(*object), 0);

    unsigned char out[16];
    EXPECT_EQ(read(object.get(), 99990, out, sizeof out), 10);
    EXPECT_EQ(out[0], bytes[99990]);
    EXPECT_EQ(read(object.get(), 200000, out, sizeof out), 0);
    EXPECT_EQ(read(object.get(), -1, out, sizeof out), -1);
}

TEST(StandInTest, BrokenVariantsFailWhereTheirNameSays) {
    std::string failure;
    auto nosave = Open(std::string(OXA_BROKEN_DIR) + "/nosave.avl", failure);
    ASSERT_TRUE(nosave) << failure;
    EXPECT_EQ(DynamicGetProcAddress(nosave->handle, "SaveFunctions"), nullptr);
    EXPECT_NE(DynamicGetProcAddress(nosave->handle, "CollectGLOBALSegs"), nullptr);
    for (const char* name : {"unresolved", "not-elf"}) {
        failure.clear();
        EXPECT_FALSE(Open(std::string(OXA_BROKEN_DIR) + "/" + name + ".avl", failure)) << name;
        EXPECT_EQ(failure, "cannot map") << name;
    }
}

} // namespace
