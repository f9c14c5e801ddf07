// The unpacker library (oxaunp1.so): loaded by the first initialisation, every name optional.
//
// The entry-point types follow the unpacker's exports (MemInit, Init, isTar, isWise and the
// OLE_ family); a missing library leaves the engine without archives, installers, OLE2
// documents and update archives, and nothing reports it.
#pragma once

#include "oxa/unpacker.h"

#include <cstdint>
#include <string_view>

namespace oxa::engine {

using TUnpMemInit = decltype(&::MemInit);
using TUnpInit = decltype(&::Init);
using TUnpIsTar = decltype(&::isTar);
using TUnpIsWise = decltype(&::isWise);
using TUnpSetBreakFlag = decltype(&::SetBreakFlag);
using TUnpSetRequestBudget = decltype(&::SetRequestBudget);

struct UnpackerLibrary {
    void* library = nullptr; // dlopen handle, null when not loaded
    TUnpMemInit memInit = nullptr;
    TUnpInit init = nullptr;
    TUnpIsTar isTar = nullptr;
    TUnpIsWise isWise = nullptr;
    TUnpSetBreakFlag setBreakFlag = nullptr; // hands a handle's break byte to the decoders
    // shares a request's decoding bound and deadline with the decoders
    TUnpSetRequestBudget setRequestBudget = nullptr;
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
