#include "payload_cursor.h"
#include "payload_parsers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace oxa::engine::bases {

std::string Describe(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

PayloadKind KindOfPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4) return PayloadKind::Unknown;
    const auto is = [&](const char* tag) { return std::memcmp(payload.data(), tag, 4) == 0; };
    if (is("BIN1")) return PayloadKind::Bin1;
    if (is("SCR1")) return PayloadKind::Scr1;
    if (is("SMC1")) return PayloadKind::Smc1;
    if (is("DAT2")) return PayloadKind::Dat2;
    if (is("REG1")) return PayloadKind::Reg1;
    return PayloadKind::Unknown;
}

ParseResult ParsePayload(std::span<const std::uint8_t> payload, BaseTables& tables) {
    if (payload.size() < kMinPayloadBytes) return 0;
    switch (KindOfPayload(payload)) {
    case PayloadKind::Bin1:
        return ParseBin1(payload, tables);
    case PayloadKind::Scr1:
        return ParseScr1(payload, tables);
    case PayloadKind::Smc1:
        return ParseSmc1(payload, tables);
    case PayloadKind::Dat2:
        return ParseDat2(payload, tables);
    case PayloadKind::Reg1:
        return ParseReg1(payload, tables);
    case PayloadKind::Unknown:
        break;
    }
    return 0;
}

} // namespace oxa::engine::bases
