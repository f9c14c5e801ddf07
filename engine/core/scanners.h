// The scan methods the dispatcher runs (scanners.def lists them in order), each implemented
// in its own folder and reached only through the ScanContext it is handed:
//   signatures/  FScanDOS, FScanWin32 (and the cure interpreter they call)
//   checksum/    FScanAUTO
//   textscan/    FScanScript
//   recursion/   FScanOLE2, FUnARCH, FUnMULTI
//   core/        FUnpackLayer
// and the registry check, which is not dispatched:
//   regcheck/    FScanReg
// Each reports only through the object's Detection, Curable, Cured and VirusName (and the
// callbacks of the handle). No exception leaves the dispatcher: it runs every entry inside a
// frame, and an exception out of a method makes the object "not scanned" (DispatchObject's
// answer). FScanScript and the three walkers keep frames of their own, which keep the result
// reached so far (a script scan's failure is also written as an error dump).
#pragma once

#include "scan_context.h"

#include <cstdint>

namespace oxa::engine {

// Gates: when each method runs on an object (scanners.def).
bool RunsDosScan(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsScriptScan(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsWin32Scan(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsChecksumScan(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsOle2Scan(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsUnpackLayer(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsArchiveWalk(const ScanContext& context, const TScanObject& object, const TScanWork& work);
bool RunsEmbeddedWalk(const ScanContext& context, const TScanObject& object, const TScanWork& work);

// DOS signatures (always on a DOS-style object).
void FScanDOS(const ScanContext& context, TScanObject& object, TScanWork& work);
// Script text: its head, the script base library, decoded parts, the tail.
void FScanScript(const ScanContext& context, TScanObject& object, TScanWork& work);
// Win32 signatures of a 32-bit portable executable.
void FScanWin32(const ScanContext& context, TScanObject& object, TScanWork& work);
// Checksum detection (check values of the object's windows against the checksum tables).
void FScanAUTO(const ScanContext& context, TScanObject& object, TScanWork& work);
// An OLE2 document: its macro text, its embedded streams as items, the macro cure.
void FScanOLE2(const ScanContext& context, TScanObject& object, TScanWork& work);
// One unpacked layer of a packed executable, dispatched one level deeper.
void FUnpackLayer(const ScanContext& context, TScanObject& object, TScanWork& work);
// The items of an archive or installer.
void FUnARCH(const ScanContext& context, TScanObject& object, TScanWork& work);
// Executables embedded in an executable.
void FUnMULTI(const ScanContext& context, TScanObject& object, TScanWork& work);

// The registry check for a handle, reported through its registry callback.
void FScanReg(std::int32_t handle, TRegistryCallback callback);

// The table of scanners.def and the registry check: what the library's exports run.
const ScanMethods& EngineScanMethods();

} // namespace oxa::engine
