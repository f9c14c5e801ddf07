// The work record's executable parts: PEHeaders, SectionTable, the section bytes in
// WorkWindow3 and where each section landed there.
//
// Area3 of the work record is ours: the object's size (8 bytes) and, for each of the 180
// sections, its offset and length in WorkWindow3 (two UInt32), as CollectPESegs placed them.
#pragma once

#include "oxa/classify/pe_image.h"
#include "oxasrv_common.h"

namespace oxa::oxasrv {

// Copies the image's headers and section table out of the head window into the work record,
// or clears PEHeaders when `image` is null (so the section count reads 0).
void SetPeRecords(const TScanObject& object, TScanWork& work, const classify::PeImage* image);

// The image as far as the work record describes it (headers, sections, the object's size).
classify::PeImage PeFromWork(const TScanWork& work);

} // namespace oxa::oxasrv
