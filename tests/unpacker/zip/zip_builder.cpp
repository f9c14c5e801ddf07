#include "zip_builder.h"

#include <zlib.h>

namespace oxa::unptest {

BuiltZip BuildZip(const std::vector<BuilderEntry>& entries, const std::vector<std::byte>& prefix) {
    ByteWriter w;
    w.Bytes(prefix);
    BuiltZip built;
    for (const BuilderEntry& e : entries) {
        built.localOffsets.push_back(w.bytes.size() - prefix.size());
        w.U32(0x04034B50);                                // local header signature
        w.U16(20);                                        // version needed
        w.U16(e.flags);                                   // general-purpose flags
        w.U16(e.method);                                  // method
        w.U16(e.time);                                    // DOS time
        w.U16(0x5A21);                                    // DOS date
        w.U32(e.crc);                                     // CRC-32
        w.U32(static_cast<std::uint32_t>(e.data.size())); // compressed size
        w.U32(e.uncompressedSize);                        // uncompressed size
        w.U16(static_cast<std::uint16_t>(e.name.size()));
        w.U16(static_cast<std::uint16_t>(e.localExtra.size()));
        w.Text(e.name);
        w.Bytes(e.localExtra);
        w.Bytes(e.data);
    }
    built.centralStart = w.bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuilderEntry& e = entries[i];
        w.U32(0x02014B50); // central header signature
        w.U16(e.madeBy);
        w.U16(20);
        w.U16(e.flags);
        w.U16(e.method);
        w.U16(e.time);
        w.U16(0x5A21);
        w.U32(e.crc);
        w.U32(static_cast<std::uint32_t>(e.data.size()));
        w.U32(e.uncompressedSize);
        w.U16(static_cast<std::uint16_t>(e.name.size()));
        w.U16(static_cast<std::uint16_t>(e.centralExtra.size()));
        w.U16(0); // comment length
        w.U16(0); // disk number start
        w.U16(0); // internal attributes
        w.U32(e.externalAttributes);
        w.U32(static_cast<std::uint32_t>(built.localOffsets[i]));
        w.Text(e.name);
        w.Bytes(e.centralExtra);
    }
    built.endRecord = w.bytes.size();
    w.U32(0x06054B50); // end of central directory
    w.U16(0);          // this disk
    w.U16(0);          // disk with the central directory
    w.U16(static_cast<std::uint16_t>(entries.size()));
    w.U16(static_cast<std::uint16_t>(entries.size()));
    w.U32(static_cast<std::uint32_t>(built.endRecord - built.centralStart));
    w.U32(static_cast<std::uint32_t>(built.centralStart - prefix.size()));
    w.U16(0); // comment length
    built.bytes = std::move(w.bytes);
    return built;
}

std::vector<std::byte> Bytes(const std::string& text) {
    std::vector<std::byte> out(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<std::byte>(text[i]);
    return out;
}

std::uint32_t Crc32(const std::vector<std::byte>& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::vector<std::byte> Deflate(const std::vector<std::byte>& data) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<std::byte> out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace oxa::unptest
