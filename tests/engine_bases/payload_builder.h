// Base payloads for the tests, written field by field with the payload writer oxabase uses.
#pragma once

#include "base_tables.h"
#include "payload_writer.h"

#include <cstdint>
#include <vector>

namespace oxa::engine::bases::testing {

using PayloadBuilder = oxabase::PayloadWriter;

// The payload without its last `drop` bytes.
inline std::vector<std::uint8_t> Truncated(const PayloadBuilder& b, std::size_t drop) {
    return {b.bytes().begin(), b.bytes().end() - static_cast<std::ptrdiff_t>(drop)};
}

inline std::vector<std::uint8_t> Repeat(std::uint8_t byte, std::size_t count) {
    return std::vector<std::uint8_t>(count, byte);
}

// Sizes of every table, to show that a rejected payload left them unchanged.
inline std::vector<std::size_t> TableSizes(const BaseTables& t) {
    std::vector<std::size_t> sizes = {t.DetectionNames().size(),
                                      t.Patterns16().size(),
                                      t.Patterns32().size(),
                                      t.Patterns64().size(),
                                      t.Segments().size(),
                                      t.CureItems().size(),
                                      t.DosRecords().size(),
                                      t.Win32Records().size(),
                                      t.Scripts().records.size(),
                                      t.Macros().records.size(),
                                      t.TextStrings().strings().size(),
                                      t.RegRecords().size(),
                                      static_cast<std::size_t>(t.RegKeys().size()),
                                      static_cast<std::size_t>(t.RegData().size())};
    for (const auto& bucket : t.AutoNoWin())
        sizes.push_back(bucket.size());
    for (const auto& bucket : t.AutoWin32())
        sizes.push_back(bucket.size());
    return sizes;
}

} // namespace oxa::engine::bases::testing
