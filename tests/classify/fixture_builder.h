// Builds small inputs field by field: a byte buffer with little-endian writers, and a minimal
// PE image whose every header field can be changed before it is laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::classify::test {

// Holds a test input as a byte buffer whose writers take absolute offsets and grow it on demand,
// so a write past the end extends the input and zero-fills the gap. PeSpec::Build fills such a
// buffer from plain header fields and section specs: headers first, then the section table, then
// raw data. Tests change the spec before Build to get a laid-out image, or patch the returned
// bytes with the same writers. Where two writes overlap, the later one wins.
class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(std::size_t size) : data_(size) {}

    Bytes& U8(std::size_t at, std::uint8_t v) { return Put(at, &v, 1); }
    Bytes& U16(std::size_t at, std::uint16_t v) {
        const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
        return Put(at, b, 2);
    }
    Bytes& U32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(at + i, std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& U64(std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            U8(at + i, std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& Text(std::size_t at, std::string_view s) { return Put(at, s.data(), s.size()); }
    Bytes& Append(std::span<const std::byte> more) {
        data_.insert(data_.end(), more.begin(), more.end());
        return *this;
    }
    Bytes& Resize(std::size_t size) {
        data_.resize(size);
        return *this;
    }

    [[nodiscard]] std::span<const std::byte> span() const { return data_; }
    [[nodiscard]] std::size_t size() const { return data_.size(); }
    // Refers to the buffer's own storage, so a caller that takes it from a temporary must copy the
    // vector before the statement ends.
    [[nodiscard]] std::vector<std::byte>& vec() { return data_; }

  private:
    // Grows the buffer but does not shrink it: a 4-byte write at 0x80 into 0x40 bytes gives 0x84
    // bytes, with 0x40 to 0x7F zero.
    Bytes& Put(std::size_t at, const void* p, std::size_t n) {
        if (data_.size() < at + n) data_.resize(at + n);
        std::memcpy(data_.data() + at, p, n);
        return *this;
    }
    std::vector<std::byte> data_;
};

struct SectionSpec {
    std::string name = ".text";
    std::uint32_t virtual_size = 0x100;
    std::uint32_t virtual_address = 0x1000;
    std::uint32_t size_of_raw_data = 0x200;
    std::uint32_t pointer_to_raw_data = 0x200;
};

// A PE image: DOS header, PE signature at e_lfanew, file header, optional header, section
// table, then each section's raw data (filled with 0xCC) where its header says.
struct PeSpec {
    std::uint32_t e_lfanew = 0x80;
    std::uint16_t machine = 0x14C;
    bool pe64 = false;
    std::uint16_t number_of_sections_override = 0; // 0: the real count
    // Decides alone which count is written, so an override of 0 can reach the header too; the
    // table rows still follow the sections vector.
    bool override_count = false;
    // Lies 0x10 into the default section at 0x1000, whose raw data is at 0x200, so it maps to file
    // offset 0x210.
    std::uint32_t entry_point = 0x1010;
    std::uint32_t size_of_headers = 0x200;
    std::uint32_t file_alignment = 0x200;
    std::vector<SectionSpec> sections{SectionSpec{}};

    // Fixed part plus 16 data directories of 8 bytes: 112 + 128 for PE32+, 96 + 128 for PE32.
    [[nodiscard]] std::uint16_t OptionalSize() const { return pe64 ? 240 : 224; }

    [[nodiscard]] Bytes Build() const {
        Bytes b(0x40);
        b.Text(0, "MZ").U16(0x02, 0x90).U16(0x04, 3).U16(0x08, 4).U32(0x3C, e_lfanew);
        const std::size_t fh = e_lfanew + 4;
        // The explicit length keeps the two NULs; a view of the bare literal would end after "PE".
        b.Text(e_lfanew, std::string_view("PE\0\0", 4));
        const auto count = override_count ? number_of_sections_override
                                          : static_cast<std::uint16_t>(sections.size());
        b.U16(fh, machine).U16(fh + 2, count).U16(fh + 16, OptionalSize()).U16(fh + 18, 0x0102);
        const std::size_t opt = fh + 20;
        b.U16(opt, pe64 ? 0x20B : 0x10B).U32(opt + 16, entry_point);
        // ImageBase is 8 bytes at offset 24 in PE32+, but 4 bytes at 28 in PE32.
        if (pe64)
            b.U64(opt + 24, 0x140000000ull);
        else
            b.U32(opt + 28, 0x400000);
        b.U32(opt + 32, 0x1000).U32(opt + 36, file_alignment);
        b.U32(opt + 56, 0x1000 + 0x1000 * static_cast<std::uint32_t>(sections.size()));
        b.U32(opt + 60, size_of_headers).U16(opt + 68, 2);
        b.U32(opt + (pe64 ? 108 : 92), 16);
        std::size_t table = opt + OptionalSize();
        // The directories are not written, so without this an image with no sections would end
        // inside its optional header.
        b.Resize(std::max<std::size_t>(b.size(), table + 40 * sections.size()));
        for (const SectionSpec& s : sections) {
            b.Text(table, s.name.substr(0, 8))
                .U32(table + 8, s.virtual_size)
                .U32(table + 12, s.virtual_address)
                .U32(table + 16, s.size_of_raw_data)
                .U32(table + 20, s.pointer_to_raw_data)
                .U32(table + 36, 0x60000020);
            table += 40;
        }
        b.Resize(std::max<std::size_t>(b.size(), size_of_headers));
        // Runs after the headers, so a raw pointer below their end overwrites them. The bound is
        // summed in 64 bits: in 32, 0xFFFFFF00 + 0x200 would wrap to 0x100 and pass.
        for (const SectionSpec& s : sections) {
            // Sections whose raw data would be absurdly far are hostile cases: not laid out.
            if (std::uint64_t{s.pointer_to_raw_data} + s.size_of_raw_data > (1u << 24)) continue;
            for (std::uint32_t i = 0; i < s.size_of_raw_data; ++i)
                b.U8(s.pointer_to_raw_data + i, 0xCC);
        }
        return b;
    }
};

} // namespace oxa::classify::test
