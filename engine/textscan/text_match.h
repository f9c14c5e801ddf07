// Matching script and macro records against normalised text.
//
// A record's strings must stand on consecutive lines of the text: group 1 from the line of a
// text position whose two bytes are the record's key, group 2 (when the record has one)
// anywhere. A match needs exactly the lines its strings use, so a signature whose last
// string stands on the text's last line is found.
//
// The script scan tries each key-index entry at most once per line (one substring search
// covers the whole line) and stops past line 470; the macro scan tries every position. Tried
// entries carry the number of the line run that tried them, so a new line costs nothing
// instead of clearing every flag. Before a record's first string is searched in its line, the
// line's set of four-byte sequences (LineGrams) rules most records out at the cost of one bit
// test.
#pragma once

#include "oxa/scan_records.h"
#include "oxa/services.h"
#include "text_match_data.h"

namespace oxa::engine::textscan {

// Scans the text of `text` with the script records; a match sets Detection 2, Curable 0 and
// VirusName of `object`.
void MatchScriptRecords(const TextMatchData& data, const TTextWork& text, TAVEPos avePos,
                        TScanObject& object);

// The same with the macro records; a match is curable (Curable 1).
void MatchMacroRecords(const TextMatchData& data, const TTextWork& text, TAVEPos avePos,
                       TScanObject& object);

} // namespace oxa::engine::textscan
