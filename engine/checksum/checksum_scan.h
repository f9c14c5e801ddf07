// Checksum detection of one object, apart from the engine's globals so that tests drive it
// with their own tables and object services.
#pragma once

#include "checksum_index.h"
#include "oxa/scan_records.h"
#include "oxa/services.h"

namespace oxa::engine::checksum {

// The checksum table an object is looked up in: Win32 or Win64 for portable executables,
// NoWin for everything else.
ChecksumTable TableOf(const TScanObject& object);

// Computes the object's check values and, at the first matching record, sets Detection 2,
// Curable 0 and VirusName (a checksum detection is never curable).
void ScanChecksums(TScanObject& object, TScanWork& work, const ChecksumIndex& index,
                   const TEngineFunctions& services);

} // namespace oxa::engine::checksum
