// Macro removal, planned before anything is written. The plan is a list of byte runs to
// write into the document; it is made from the document as it stands and holds only bytes
// that change, so a document cleared once plans nothing the second time.
//
// What is planned:
// - In every storage that holds a "_VBA_PROJECT" stream (the VBA project's storage), every
//   stream is overwritten with the fill, block by block, and its directory entry gets an
//   empty chain and size 0. Streams anywhere else (an embedded object's data, the document's
//   text) are never touched.
// - A storage named "Macros" that holds such a storage is cut off from its children and its
//   name spoilt ("Macro"); its name length stays, so its place among its siblings holds.
// - A Word 6/95 document ("WordDocument" stream with a Word 6/95 FIB) whose command table
//   lists macros: the macro bodies get the fill (cut at the end of the stream, and a body
//   reaching into the FIB is left alone), the table becomes the empty table FF 40 (the rest
//   of it the fill's zeros) and its length field 2.
// - A Word 97 or later document whose storage holds the cleared "Macros" storage: the empty
//   table FF 40 at the command table's place in the table stream the FIB names, when the
//   table is at least 2 bytes long and lies inside that stream. The rest of the old table up
//   to its length is zeroed; the FIB is not changed.
// Every write must land in blocks the written stream owns alone and inside the file, and a
// directory entry in a sector that is the directory's alone; a plan that needs anything else
// is refused whole, with the reason.
#pragma once

#include "ole2/compound_file.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::unp::ole2 {

struct Patch {
    std::uint64_t offset = 0; // from the document's first byte
    std::vector<std::byte> bytes;
};

struct RemovalPlan {
    std::vector<Patch> patches;       // disjoint, in offset order, each changing every run it names
    std::vector<std::string> actions; // one line per stream or entry edited, for logs and tests
};

// `length` bytes of fill: zeros for an empty pattern; otherwise the pattern repeated while a
// whole copy ends before `length`, then its first character to the end ("abc", 10 gives
// abcabcabca; 6 gives abcaaa).
[[nodiscard]] std::vector<std::byte> FillPattern(std::size_t length, std::string_view pattern);

// The writes that remove the document's macros; an empty plan when there is nothing to do.
// An error, and nothing to write, when a needed write is not safe or the document cannot be
// read where the plan needs it.
[[nodiscard]] std::expected<RemovalPlan, std::string>
PlanMacroRemoval(const cfb::CompoundFile& file, std::string_view pattern);

} // namespace oxa::unp::ole2
