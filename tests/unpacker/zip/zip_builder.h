// Builds small ZIP archives field by field, so that hostile and unusual layouts can be made
// without a tool that would refuse to write them.
#pragma once

#include "oxa/test/byte_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oxa::unptest {

struct BuilderEntry {
    std::string name{};
    std::vector<std::byte> data{}; // as stored: already compressed and enciphered
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t time = 0;
    std::uint32_t crc = 0;
    std::uint32_t uncompressedSize = 0;
    std::vector<std::byte> centralExtra{};
    std::vector<std::byte> localExtra{};
    std::uint16_t madeBy = 0x031E; // Unix, 3.0
    std::uint32_t externalAttributes = 0x81A40000;
};

struct BuiltZip {
    std::vector<std::byte> bytes;
    std::vector<std::size_t> localOffsets;
    std::size_t centralStart = 0;
    std::size_t endRecord = 0;
};

using oxa::test::ByteWriter;

// Local headers with data, the central directory, the end record (entry counts and the
// directory's size and offset from what was written). `prefix` goes in front (a stub).
BuiltZip BuildZip(const std::vector<BuilderEntry>& entries,
                  const std::vector<std::byte>& prefix = {});

std::vector<std::byte> Bytes(const std::string& text);
std::uint32_t Crc32(const std::vector<std::byte>& data);
// Raw DEFLATE of `data` (zlib, level 6).
std::vector<std::byte> Deflate(const std::vector<std::byte>& data);

} // namespace oxa::unptest
