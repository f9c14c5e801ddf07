// The service table and the binding of OxaHal, OxaMM and the four module libraries.
//
// The table is filled during the first successful initialisation and read-only afterwards;
// binding runs only under the engine lock.
#pragma once

#include "oxa/services.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace oxa::engine {

// The one table of the library; every slot is null until bound.
TEngineFunctions& Services();

enum class ModuleLibrary { Oxasrv, Oxavm, Oxaunrt, Oxarclr };

// Handles DynamicLoadLibrary gave for the module libraries (null: not mapped).
void* ModuleHandle(ModuleLibrary module);

// Empties every slot and forgets the module handles, before a binding run starts again.
void ResetServices();

// Loads oxahal.so from the engine folder and binds its nine names; true when all are found.
// The library stays loaded for the rest of the process.
bool BindOxaHal(std::string_view engineFolder);

// Loads oxamm.so, hands it the table and binds its fourteen names; true when SaveFunctions
// and all fourteen are found.
bool BindOxaMM(std::string_view engineFolder);

// Maps a module image through OxaMM and binds the names it has into their slots. A name the
// library lacks leaves its slot empty. No answer: HandOverTable finds an unmapped module.
void BindModule(ModuleLibrary module, std::span<const std::uint8_t> image);

// Hands the table to the four modules in the order oxasrv, oxavm, oxaunrt, oxarclr; true
// only when all four are mapped and export SaveFunctions.
bool HandOverTable();

// The container file name of a module, "\oxasrv.avl" style.
std::string_view ModuleFileName(ModuleLibrary module);

} // namespace oxa::engine
