/*
 * Assembles a service table from plain functions: most slots take a primitive directly, while the
 * two memory slots and the cipher slot go through small adapters that fit the slot's signature.
 */
#include "oxa/test/primitive_services.h"

#include "cipher.h"
#include "crc32_two_lane.h"
#include "filter_text.h"
#include "forms_search.h"

#include <cstdlib>

namespace oxa::test {
namespace {

// Ignores its first argument. A size of zero is asked for as one byte, because calloc may answer
// null for zero and that would be reported as failure (1 instead of 0).
std::int32_t Allocate(std::int32_t, void** block, std::uint32_t size) {
    *block = std::calloc(size == 0 ? 1 : size, 1);
    return *block != nullptr ? 0 : 1;
}

void Free(std::int32_t, void* block) {
    std::free(block);
}

void CryptBufferGeneric(const void* source, void* destination, std::uint32_t count, const void* key,
                        std::uint32_t mode) {
    hal::CryptBufferWith(hal::kCipherGeneric, source, destination, count, key, mode);
}

} // namespace

TEngineFunctions PrimitiveServices() {
    TEngineFunctions s{};
    s.FindMemory = hal::FindMemoryGeneric;
    s.FilterText = hal::FilterTextGeneric;
    s.CRC32Update = hal::CRC32UpdateSliced;
    s.CompareMemNew = hal::CompareMemNewGeneric;
    s.MoveNew = hal::MoveNewGeneric;
    s.CompareMemMask = hal::CompareMemMaskImpl;
    s.AVEPos = hal::AVEPosImpl;
    s.CryptBuffer = CryptBufferGeneric;
    s.AllocateMemory = Allocate;
    s.FreeMemory = Free;
    return s;
}

} // namespace oxa::test
