// The service table a scanner's test hands the scanner in place of the one the engine builds:
// the primitive slots (search, compare, masked compare, cipher, checksum, text filter, string
// position, move) bound to the primitives' generic forms, and the memory slots to calloc and
// free. A test that counts or fails allocations, or leaves a slot out, sets it over this.
#pragma once

#include "oxa/services.h"

namespace oxa::test {

TEngineFunctions PrimitiveServices();

} // namespace oxa::test
