// Script and macro scanning: the entry points other engine folders call.
//
// FScanScript (scanners.h) scans a script object: its head, the base library's verdict, the
// decoded form of encoded script parts, and the tail of larger files. FScanMacro matches the
// macro records against the macro source text that the OLE2 walk has just normalised into
// the handle's text work block.
#pragma once

#include "oxa/scan_records.h"
#include "scan_context.h"

#include <cstdint>
#include <span>

namespace oxa::engine {

// Matches the macro records against the text in the handle's text work block; a match sets
// Detection 2, Curable 1 and VirusName. Nothing for a handle without a text block. It has no
// exception frame of its own: it runs inside the OLE2 scan's (FScanOLE2).
void FScanMacro(const ScanContext& context, TScanObject& object);

// Decodes the blocks of Microsoft Script Encoder text ("#@~^" ... "^#~@") found in `source`
// into `destination`, one decoded block after the other; text outside blocks is not copied.
// decodedLength is one more than the number of bytes written. At most
// min(destination.size(), 65,536) bytes are written. True when at least one block was met
// (ended by its marker or by the end of the source).
bool DecodeScriptEncoded(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                         std::int32_t& decodedLength);

// The same over raw pointers; `destination` must hold 65,536 bytes.
bool DecodeScriptEncoded(const std::uint8_t* source, std::uint32_t sourceLength,
                         std::uint8_t* destination, std::int32_t& decodedLength);

} // namespace oxa::engine
