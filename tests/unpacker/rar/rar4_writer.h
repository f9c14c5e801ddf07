// A test-only writer of RAR 2.9-4.x archives with stored entries, for the cases no public
// sample shows: folders, empty files, 64-bit sizes with the data cut short, OEM and Unicode
// names, a stub in front, a damaged header CRC. Its archives are trusted only where two
// independent readers (bsdtar and 7z) list them alike; the tests check that first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oxa::unptest::rar4 {

struct Entry {
    std::string name{};       // the stored 8-bit name (OEM code page), '\\' between folders
    std::u16string unicode{}; // when set, also stored as the Unicode name
    std::vector<std::byte> data{};
    // The size declared as packed and unpacked; unset: the data's size. Larger than the data
    // when the archive is cut short (the data written is `data`, nothing more follows).
    std::optional<std::uint64_t> declaredSize{};
    bool directory = false;
    bool badHeaderCrc = false;
};

// Marker, main header, the entries in order, and an end block unless an entry's declared size
// runs past its data (the archive then ends inside that entry).
std::vector<std::byte> Write(std::span<const Entry> entries);

// An executable stub of `size` bytes (a multiple of 16) starting "MZ", then the archive.
std::vector<std::byte> WithStub(std::span<const std::byte> archive, std::size_t size);

inline std::vector<std::byte> Bytes(std::string_view text) {
    const auto* p = reinterpret_cast<const std::byte*>(text.data());
    return {p, p + text.size()};
}

} // namespace oxa::unptest::rar4
