// Probing and unpacking one level of the toy packer format (toy_format.h) for the records
// the engine hands to an unpacker.
#pragma once

#include "oxa/scan_records.h"

#include <cstdint>

namespace oxa::toy {

// The object (classified: its head is in ObjectWindow1) is toy-packed with `code`.
bool IsToyPacked(const TScanObject& object, std::uint8_t code);

// Unpacks one level into the new records, delivered as the header's flags say, and
// classifies the result through the service table. False leaves in FileHandle whatever was
// created (an open temporary file in the failing mode); the engine releases it.
bool UnpackToy(std::int32_t handle, TScanObject& object, TScanWork& work, std::uint8_t code,
               const char16_t* tempName);

} // namespace oxa::toy
