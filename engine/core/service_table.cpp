#include "service_table.h"

#include "outside_call.h"
#include "oxa/platform/dynlib.h"
#include "oxa/platform/path.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

namespace oxa::engine {

namespace {

TEngineFunctions gServices{};
std::array<void*, 4> gModules{};

struct SlotName {
    const char* name;
    std::size_t offset;
};

#define OXA_SLOT(name)                                                                             \
    SlotName {                                                                                     \
#name, offsetof(TEngineFunctions, name)                                                    \
    }

constexpr SlotName kOxaHalSlots[] = {
    OXA_SLOT(FindMemory),    OXA_SLOT(FilterText),     OXA_SLOT(CRC32Update),
    OXA_SLOT(CompareMemNew), OXA_SLOT(ModExp),         OXA_SLOT(MoveNew),
    OXA_SLOT(CryptBuffer),   OXA_SLOT(CompareMemMask), OXA_SLOT(AVEPos),
};

constexpr SlotName kOxaMMSlots[] = {
    OXA_SLOT(RegisterCopy),       OXA_SLOT(AllocateMemory),
    OXA_SLOT(ReAllocateMemory),   OXA_SLOT(FreeMemory),
    OXA_SLOT(ArcAllocateMemory),  OXA_SLOT(ArcFreeMemory),
    OXA_SLOT(UnregisterCopy),     OXA_SLOT(GetMemorySize),
    OXA_SLOT(DynamicLoadLibrary), OXA_SLOT(DynamicGetProcAddress),
    OXA_SLOT(GetHandlesCount),    OXA_SLOT(DynamicFreeLibrary),
    OXA_SLOT(IsOurHandle),        OXA_SLOT(ArcReAllocateMemory),
};

constexpr SlotName kOxasrvSlots[] = {
    OXA_SLOT(CollectPE),
    OXA_SLOT(PE32_RVA2Phys),
    OXA_SLOT(CollectGLOBALSegs),
    OXA_SLOT(CollectDOSSegs),
    OXA_SLOT(CollectPESegs),
    OXA_SLOT(CollectNESegs),
    OXA_SLOT(IsDOC),
    OXA_SLOT(IsTXT),
    OXA_SLOT(IsEXE),
    OXA_SLOT(IsMedia),
    OXA_SLOT(IsRVA32),
    OXA_SLOT(ReadFileBuffer),
    OXA_SLOT(IsNE),
    OXA_SLOT(IsLE),
    OXA_SLOT(PE64_RVA2Phys),
    OXA_SLOT(RangeSegZ),
    OXA_SLOT(AddLog),
    OXA_SLOT(AddLogW),
    OXA_SLOT(RangeSegE),
    OXA_SLOT(IsAnyArchive),
    OXA_SLOT(IsWin64),
    OXA_SLOT(AVESetFilePointer),
    OXA_SLOT(AVEReadFile),
    OXA_SLOT(AVEWriteFile),
    OXA_SLOT(AVETruncate),
    OXA_SLOT(AVEFileInit),
    OXA_SLOT(CopyFileData),
    OXA_SLOT(GetOriginalEP),
    OXA_SLOT(DelLastPEObject),
    OXA_SLOT(TruncateLastPEObject),
    OXA_SLOT(VirusCopy),
    OXA_SLOT(VirusEnd),
    OXA_SLOT(VirusSdvig),
    OXA_SLOT(MoveBytes),
    OXA_SLOT(WriteArrayToFile),
    OXA_SLOT(SetKeyValue),
    OXA_SLOT(IsAnyPacker32),
    OXA_SLOT(CryptoDetectD),
    OXA_SLOT(CryptoDetectW),
    OXA_SLOT(GCryptoDetectW),
    OXA_SLOT(DeCrypt_Word),
    OXA_SLOT(DeCrypt_Byte),
    OXA_SLOT(OPEN_MultiEXE),
    OXA_SLOT(GET_MultiEXE),
    OXA_SLOT(CLOSE_MultiEXE),
    OXA_SLOT(DelFVirus),
};

constexpr SlotName kOxavmSlots[] = {
    OXA_SLOT(GetCommandSize32), OXA_SLOT(ShortEmulCode32),  OXA_SLOT(IsBadCommand),
    OXA_SLOT(FullEmulCode32),   OXA_SLOT(GetCommandSize16),
};

constexpr SlotName kOxarclrSlots[] = {OXA_SLOT(KillInRun), OXA_SLOT(ClearHosts)};

constexpr SlotName kOxaunrtSlots[] = {
    OXA_SLOT(IsUPX),          OXA_SLOT(UnpackUPX),
    OXA_SLOT(IsCrypt),        OXA_SLOT(UnpackCrypt),
    OXA_SLOT(IsYoda),         OXA_SLOT(UnpackYoda),
    OXA_SLOT(IsASPACK),       OXA_SLOT(UnpackASPACK),
    OXA_SLOT(IsFSG),          OXA_SLOT(UnpackFSG),
    OXA_SLOT(IsMew),          OXA_SLOT(UnpackMew),
    OXA_SLOT(IsPEDeminisher), OXA_SLOT(UnpackPEDeminisher),
    OXA_SLOT(IsUPack),        OXA_SLOT(UnpackUPack),
};

#undef OXA_SLOT

static_assert(std::size(kOxaHalSlots) == 9);
static_assert(std::size(kOxaMMSlots) == 14);
static_assert(std::size(kOxasrvSlots) + std::size(kOxavmSlots) + std::size(kOxarclrSlots) +
                  std::size(kOxaunrtSlots) + std::size(kOxaHalSlots) + std::size(kOxaMMSlots) ==
              OXA_SERVICE_SLOTS);

// Slots hold function pointers; a looked-up address is copied in as bytes.
void SetSlot(const SlotName& slot, void* address) {
    std::memcpy(reinterpret_cast<unsigned char*>(&gServices) + slot.offset, &address,
                sizeof address);
}

// Binds every slot through `lookup`; answers how many names were found.
template <class Lookup> std::size_t BindSlots(std::span<const SlotName> slots, Lookup lookup) {
    std::size_t found = 0;
    for (const SlotName& slot : slots) {
        void* address = lookup(slot.name);
        SetSlot(slot, address);
        if (address != nullptr) ++found;
    }
    return found;
}

std::span<const SlotName> ModuleSlots(ModuleLibrary module) {
    switch (module) {
    case ModuleLibrary::Oxasrv:
        return kOxasrvSlots;
    case ModuleLibrary::Oxavm:
        return kOxavmSlots;
    case ModuleLibrary::Oxaunrt:
        return kOxaunrtSlots;
    case ModuleLibrary::Oxarclr:
        return kOxarclrSlots;
    }
    return {};
}

// Loads a library of the engine folder; it is released to the process once bound (a failed
// binding leaves it loaded, as a successful one does).
std::optional<platform::DynamicLibrary> LoadFromEngineFolder(std::string_view engineFolder,
                                                             std::string_view windowsName) {
    auto library = platform::DynamicLibrary::Load(platform::LibraryPath(engineFolder, windowsName));
    if (!library) return std::nullopt;
    return std::move(*library);
}

} // namespace

TEngineFunctions& Services() {
    return gServices;
}

void* ModuleHandle(ModuleLibrary module) {
    return gModules[static_cast<std::size_t>(module)];
}

void ResetServices() {
    gServices = TEngineFunctions{};
    gModules = {};
}

std::string_view ModuleFileName(ModuleLibrary module) {
    switch (module) {
    case ModuleLibrary::Oxasrv:
        return "\\oxasrv.avl";
    case ModuleLibrary::Oxavm:
        return "\\oxavm.avl";
    case ModuleLibrary::Oxaunrt:
        return "\\oxaunrt.avl";
    case ModuleLibrary::Oxarclr:
        return "\\oxarclr.avl";
    }
    return {};
}

bool BindOxaHal(std::string_view engineFolder) {
    auto library = LoadFromEngineFolder(engineFolder, "\\oxahal.dll");
    if (!library) return false;
    const std::size_t found =
        BindSlots(kOxaHalSlots, [&](const char* name) { return library->Symbol(name); });
    library->release();
    return found == std::size(kOxaHalSlots);
}

bool BindOxaMM(std::string_view engineFolder) {
    auto library = LoadFromEngineFolder(engineFolder, "\\oxamm.dll");
    if (!library) return false;
    const platform::DynamicLibrary& oxamm = *library;
    auto saveFunctions = oxamm.Function<TSaveFunctions>("SaveFunctions");
    std::size_t found = 0;
    if (saveFunctions != nullptr) {
        // OxaMM receives the table before any of its own slots is filled.
        saveFunctions(&gServices);
        found = BindSlots(kOxaMMSlots, [&](const char* name) { return oxamm.Symbol(name); });
    }
    library->release();
    return saveFunctions != nullptr && found == std::size(kOxaMMSlots);
}

void BindModule(ModuleLibrary module, std::span<const std::uint8_t> image) {
    void*& handle = gModules[static_cast<std::size_t>(module)];
    handle = CallOutside(gServices.DynamicLoadLibrary, static_cast<void*>(nullptr), image.data(),
                         static_cast<std::uint32_t>(image.size()), 1u);
    if (handle == nullptr) return;
    BindSlots(ModuleSlots(module), [&](const char* name) {
        return CallOutside(gServices.DynamicGetProcAddress, static_cast<void*>(nullptr), handle,
                           name);
    });
}

bool HandOverTable() {
    bool all = true;
    for (ModuleLibrary module : {ModuleLibrary::Oxasrv, ModuleLibrary::Oxavm,
                                 ModuleLibrary::Oxaunrt, ModuleLibrary::Oxarclr}) {
        void* handle = ModuleHandle(module);
        auto saveFunctions = reinterpret_cast<TSaveFunctions>(
            handle == nullptr ? nullptr
                              : CallOutside(gServices.DynamicGetProcAddress,
                                            static_cast<void*>(nullptr), handle, "SaveFunctions"));
        if (!CallOutsideVoid(saveFunctions, &gServices)) all = false;
    }
    return all;
}

} // namespace oxa::engine
