// The macro text of a compound document, the OLE family's first item: the source of every
// VBA module, decompressed and joined in the order the modules were first met; or, for a
// Word 6/95 document without VBA source, the bodies of the macros its command table lists.
// The engine matches the VBA text against its macro records.
//
// Streams are recognised by their first bytes (a VBA module, the VBA project) or their name
// ("WordDocument", whose FIB must say Word 6 or Word 95 for its command table to be read).
// Everything is read into memory, each stream bounded, the text capped.
#pragma once

#include "core/budget.h"
#include "ole2/compound_file.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace oxa::unp::ole2 {

enum class MacroKind : std::uint8_t {
    VbaSource,    // marked U+0002 for the engine
    WordCommands, // marked U+0001; the engine does not match it
};

struct MacroText {
    MacroKind kind = MacroKind::VbaSource;
    std::string text; // empty: no macro text
    // Module streams or a Word 6/95 macro list were there (so an empty text means they could
    // not be read, not that the document has no macros).
    bool macrosFound = false;
    // One line per stream, module or macro that could not be read whole (damaged, over a
    // limit, encrypted).
    std::vector<std::string> faults;
};

// The document's macro text, at most `cap` bytes. An error only when the budget refused.
[[nodiscard]] std::expected<MacroText, std::string> ExtractMacros(const cfb::CompoundFile& file,
                                                                  Budget& budget, std::size_t cap);

} // namespace oxa::unp::ole2
