// The unpacker library (oxaunp1.so): loaded by the first initialisation, every name optional.
//
// The entry-point types follow the unpacker's exports (MemInit, Init, isTar, isWise and the
// OLE_ family); a missing library leaves the engine without archives, installers, OLE2
// documents and update archives, and nothing reports it.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxa::engine {

using TUnpAllocate = std::int32_t (*)(std::int32_t ctx, void** block, std::uint32_t size);
using TUnpRelease = void (*)(std::int32_t ctx, void* block);
using TUnpOwns = std::int32_t (*)(std::int32_t ctx, void* block);
using TUnpMemInit = std::int32_t (*)(TUnpAllocate allocate, TUnpAllocate reallocate,
                                     TUnpRelease release, TUnpOwns owns, TUnpAllocate itemAllocate,
                                     TUnpAllocate itemReallocate, TUnpRelease itemRelease);
using TUnpInit = std::int32_t (*)(const char16_t* folder);
using TUnpIsTar = std::int32_t (*)(const void* buffer, std::uint32_t length);
using TUnpIsWise = std::int32_t (*)(const void* buffer, std::uint32_t length,
                                    std::uint32_t fileSize, std::uint32_t* offset);

struct UnpackerLibrary {
    void* library = nullptr; // dlopen handle, null when not loaded
    TUnpMemInit memInit = nullptr;
    TUnpInit init = nullptr;
    TUnpIsTar isTar = nullptr;
    TUnpIsWise isWise = nullptr;
    void* oleOpen = nullptr;
    void* oleGetFirst = nullptr;
    void* oleGetNext = nullptr;
    void* oleClose = nullptr;
    void* oleClear = nullptr;

    // Any export by name (the container walker looks families up this way); null when the
    // library or the name is missing.
    void* Symbol(const char* name) const;
};

const UnpackerLibrary& Unpacker();

// Loads oxaunp1.so from the engine folder, binds what it has, hands it OxaMM's seven memory
// functions and the engine's temporary folder.
void BindOxaUnp1(std::string_view engineFolder, std::u16string_view tempFolder);

} // namespace oxa::engine
