// Produces module containers (the layout is described in engine/module_file/module_file_format.h).
#pragma once

#include "oxa/services.h"
#include "private_key.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::oxabase {

enum class Kind { Base, Lib, Upd };
std::optional<Kind> ParseKind(std::string_view name); // "Base", "Lib", "Upd"
std::string KindWord(Kind kind);                      // "Base", "Lib ", "Upd "

struct PackOptions {
    std::string kindWord = "Lib ";          // exactly four bytes; written as given
    std::optional<std::uint32_t> sizeField; // body offset 8; default: the payload size
    bool unknownSize = false;               // LZMA header size "unknown"
    bool badPayloadCheck = false;           // stored payload check value off by one bit
};

// Wraps a ready body (payload check, size field, LZMA stream, padding) into a container file:
// enciphers its first 1,020 bytes and stores its check value. The body must hold at least
// 1,020 bytes. Tests use this to build containers field by field.
std::expected<std::vector<std::uint8_t>, std::string> SealBody(std::span<const std::uint8_t> body,
                                                               const PrivateKey& key,
                                                               std::string_view kindWord,
                                                               TCRC32Update crc32Update);

// The whole container file for `payload`. `crc32Update` is the engine's check-value primitive.
std::expected<std::vector<std::uint8_t>, std::string>
BuildContainer(std::span<const std::uint8_t> payload, const PrivateKey& key,
               const PackOptions& options, TCRC32Update crc32Update);

} // namespace oxa::oxabase
