// The detection methods the dispatcher runs, each implemented in its own folder:
//   signatures/  FScanDOS, FScanWin32 (and the cure interpreter they call)
//   checksum/    FScanAUTO
//   textscan/    FScanScript, FScanMacro
//   recursion/   FScanOLE2, FUnARCH, FUnMULTI
//   regcheck/    FScanReg
// Each reports only through the object's Detection, Curable, Cured and VirusName (and the
// callbacks of the handle); none throws past its own frame.
#pragma once

#include <cstdint>

#include "oxa/engine.h"
#include "oxa/scan_records.h"

namespace oxa::engine {

void FScanDOS(std::int32_t handle, TScanObject& object, TScanWork& work);
void FScanWin32(std::int32_t handle, TScanObject& object, TScanWork& work);
void FScanAUTO(std::int32_t handle, TScanObject& object, TScanWork& work);
void FScanScript(std::int32_t handle, TScanObject& object);
void FScanOLE2(std::int32_t handle, TScanObject& object, const TScanOptions* options);
void FUnARCH(std::int32_t handle, TScanObject& object, TScanWork& work,
             const TScanOptions* options);
void FUnMULTI(std::int32_t handle, TScanObject& object, TScanWork& work,
              const TScanOptions* options);
void FScanReg(std::int32_t handle);

} // namespace oxa::engine
