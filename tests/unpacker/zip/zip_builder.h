// Builds small ZIP archives field by field, so that hostile and unusual layouts can be made
// without a tool that would refuse to write them.
#pragma once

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

class ByteWriter {
  public:
    void U8(std::uint8_t v) { bytes.push_back(static_cast<std::byte>(v)); }
    void U16(std::uint16_t v) { U8(v & 0xFF), U8(v >> 8); }
    void U32(std::uint32_t v) { U16(v & 0xFFFF), U16(v >> 16); }
    void U64(std::uint64_t v) { U32(v & 0xFFFFFFFF), U32(v >> 32); }
    void Text(const std::string& s) {
        for (char c : s)
            U8(static_cast<std::uint8_t>(c));
    }
    void Bytes(const std::vector<std::byte>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    // Overwrites a little-endian field already written.
    void Patch16(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<std::byte>(v & 0xFF);
        bytes[at + 1] = static_cast<std::byte>(v >> 8);
    }
    void Patch32(std::size_t at, std::uint32_t v) {
        Patch16(at, v & 0xFFFF);
        Patch16(at + 2, v >> 16);
    }
    std::vector<std::byte> bytes;
};

// Local headers with data, the central directory, the end record (entry counts and the
// directory's size and offset from what was written). `prefix` goes in front (a stub).
BuiltZip BuildZip(const std::vector<BuilderEntry>& entries,
                  const std::vector<std::byte>& prefix = {});

std::vector<std::byte> Bytes(const std::string& text);
std::uint32_t Crc32(const std::vector<std::byte>& data);
// Raw DEFLATE of `data` (zlib, level 6).
std::vector<std::byte> Deflate(const std::vector<std::byte>& data);

} // namespace oxa::unptest
