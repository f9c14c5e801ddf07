// Documents with macros for the tests, built byte for byte (Office cannot be run here and
// LibreOffice writes no compiled-code cache, so no VBA document it writes has the streams
// the recognisers look for):
// - a VBA project as Word 97 stores it: "Macros/PROJECT", "Macros/VBA/dir" (compressed),
//   "Macros/VBA/_VBA_PROJECT" (with the module list and source offsets) and one stream per
//   module (compiled-code header, then the compressed source from its offset);
// - a Word 6 document: a "WordDocument" stream with a Word 6 FIB whose command table lists
//   macros with XOR keys;
// - a Word 97 FIB for a "WordDocument" stream, optionally with a decoy command table where
//   Word 6 kept its location.
#pragma once

#include "cfb_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxa::oletest {

struct VbaModule {
    std::string name;
    std::string source;   // the module's text
    bool listed = true;   // in the project stream (else its offset must be found by search)
    bool streamed = true; // has a module stream
    std::uint32_t offsetShift = 0; // added to the offset the project stream states
};

// The module stream: 01 16 01 00, compiled-code filler, then the compressed source at
// `sourceOffset`.
Bytes VbaModuleStream(const std::string& source, std::uint32_t sourceOffset);
// The project stream listing the modules with their source offsets.
Bytes VbaProjectStream(const std::vector<std::pair<std::string, std::uint32_t>>& modules);
// The "dir" stream (compressed): project information and one record set per module.
Bytes VbaDirStream(const std::vector<std::pair<std::string, std::uint32_t>>& modules);
// "Macros" storage: PROJECT and the VBA storage. Modules' source offsets are 700 + 37 × i.
Node VbaMacrosStorage(const std::vector<VbaModule>& modules);

struct WordMacroSpec {
    std::string body; // plain text
    std::uint8_t key = 0;
    bool outsideStream = false; // offset beyond the stream's end
};
// A WordDocument stream with a Word 6 FIB (nFib 101) and a command table listing `macros`.
Bytes Word6DocumentStream(const std::vector<WordMacroSpec>& macros);
// A WordDocument stream with a Word 97 FIB (nFib 193, table stream 1Table). With a decoy, the
// bytes at 0x118 point at a Word 6 command table in this stream listing `decoy`.
Bytes Word97DocumentStream(const std::vector<WordMacroSpec>& decoy = {});

// The whole documents, and the same files laid out as a folder for `gsf createole`.
Node VbaDocument(const std::vector<VbaModule>& modules, Bytes wordDocument = {});
Node Word6Document(const std::vector<WordMacroSpec>& macros);
// Writes `root`'s children under `folder` (storages as folders), for `gsf createole`.
void WriteTree(const Node& root, const std::string& folder);

} // namespace oxa::oletest
