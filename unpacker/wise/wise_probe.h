// Recognising a Wise installer: the installer header behind one of the stub lengths the
// installer builder uses. The engine's isWise probe calls WiseStubLength with the bytes at a
// candidate stub length and the file's size; the family's sniffer runs the same test over an
// object's leading bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace oxa::unp {

// The start offset of the installer header (the stub length, plus the length of a record that
// precedes the header when the first byte is not 0) when `bytes`, read at `stubLength` of a
// file of `fileSize` bytes, hold a Wise installer header; nothing otherwise. Every byte the
// test reads lies within `bytes`.
std::optional<std::uint32_t> WiseStubLength(std::span<const std::byte> bytes,
                                            std::uint32_t fileSize, std::uint32_t stubLength);

// True when `head` starts with "MZ" and holds a Wise installer header at one of the stub
// lengths. The head is taken as the whole object (the header's size fields are checked
// against its length), so a head cut from a larger installer is not claimed; the engine
// finds those with isWise, which knows the file's size.
bool SniffWise(std::span<const std::byte> head);

// The header offset that SniffWise found, the start offset to open the family with.
std::optional<std::uint32_t> FindWiseHeader(std::span<const std::byte> head);

} // namespace oxa::unp
