// Parsers of the five base payload kinds. Each checks every count against the bytes that
// remain and every record against its limits, and a malformed payload is rejected as a whole,
// leaving the tables unchanged: BIN1 appends each record once it is checked and takes the
// payload's records back on a bad one (one pass over the payload); the others validate the
// whole payload before they append.
#pragma once

#include "base_tables.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace oxa::engine::bases {

enum class PayloadKind { Bin1, Scr1, Smc1, Dat2, Reg1, Unknown };

PayloadKind KindOfPayload(std::span<const std::uint8_t> payload);

// The answer is the number of detection records the payload adds to the record total: the
// binary records kept, the script, macro or checksum records; REG1 answers 0.
using ParseResult = std::expected<std::int32_t, std::string>;

ParseResult ParseBin1(std::span<const std::uint8_t> payload, BaseTables& tables);

ParseResult ParseScr1(std::span<const std::uint8_t> payload, BaseTables& tables);
ParseResult ParseSmc1(std::span<const std::uint8_t> payload, BaseTables& tables);
ParseResult ParseDat2(std::span<const std::uint8_t> payload, BaseTables& tables);
ParseResult ParseReg1(std::span<const std::uint8_t> payload, BaseTables& tables);

// Hands the payload to the parser for its tag. A payload of at most 7 bytes or with another
// tag is ignored (answer 0, tables unchanged).
ParseResult ParsePayload(std::span<const std::uint8_t> payload, BaseTables& tables);

} // namespace oxa::engine::bases
