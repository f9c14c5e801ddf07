// Detection names: the family-code vocabulary of checksum records and the listing of every
// name the loaded tables can report.
#pragma once

#include "base_tables.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oxa::engine::bases {

// A checksum record's name with its family code applied: a prefix for codes 1..15 and
// 92..99, a full name of its own for 100..149, the name unchanged otherwise.
std::string NamesConvert(std::string_view name, std::uint8_t code);

// The name a checksum detection reports: NamesConvert, ".$" and four upper-case hexadecimal
// digits of (Check1 xor Check2) for PE records, of Check1 for the others, low 16 bits.
std::string ChecksumDetectionName(const AutoRecNoWin& record);
std::string ChecksumDetectionName(const AutoRecWin& record);

// Every detection name of `tables` in load order (signature, script, macro and registry
// records as loaded), then the checksum names of AutoWin32, AutoWin64 and AutoNoWin, bucket
// by bucket; stops when `visit` answers false.
void ForEachName(const BaseTables& tables, const std::function<bool(std::string_view name)>& visit);

} // namespace oxa::engine::bases
