// The script scan of one object, apart from the handle table and the engine's globals so that
// tests drive it with their own text block, tables and base library.
//
// Order: the head (at most 65,536 bytes of ObjectWindow1) through the normaliser and the
// script records; the script base library; when the library asks for it, the decoded form of
// encoded script parts in the head, matched the same way; for files over 32 KiB the tail
// window (16,384 bytes of ObjectWindow2 from 0xBFFF on). Each step runs only while nothing is
// detected.
#pragma once

#include "oxa/scan_records.h"
#include "oxa/services.h"
#include "text_match_data.h"

#include <cstdint>

namespace oxa::engine::textscan {

struct ScriptScanContext {
    const TEngineFunctions& services; // FilterText, AVEPos, AllocateMemory, FreeMemory
    const TextMatchData& data;
    TAVEBaseScript baseScript = nullptr; // null: no script base library
};

// Normalises `length` bytes of `source` into `text`. The line count and flat length are zeroed
// first, so that a normaliser that fails leaves an empty text rather than the previous one.
void NormaliseText(const TEngineFunctions& services, TTextWork& text, const std::uint8_t* source,
                   std::uint32_t length);

void ScanScriptObject(std::int32_t handle, TScanObject& object, TTextWork& text,
                      const ScriptScanContext& context);

} // namespace oxa::engine::textscan
