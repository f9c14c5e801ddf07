#include "primitives_binding.h"

#include "crc32_two_lane.h"
#include "modexp.h"

namespace oxa::oxabase {

engine::module_file::Primitives HalPrimitives() {
    return {&oxa::hal::CRC32UpdateSliced, &oxa::hal::ModExpImpl};
}

} // namespace oxa::oxabase
