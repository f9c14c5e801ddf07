/*
 * Lays out a ZIP image in memory with a single forward pass of one byte writer: prefix, local
 * headers with their data, central directory, end record. Positions noted on the way supply the
 * offsets and sizes written later, and they are returned so that tests can patch chosen fields.
 * Data, CRC, method and flags are taken from the entry as given and not checked against each
 * other. Callers therefore prepare them first, with the text, CRC and deflate helpers here where
 * those fit.
 */
#include "zip_builder.h"

#include <zlib.h>

namespace oxa::unptest {

BuiltZip BuildZip(const std::vector<BuilderEntry>& entries, const std::vector<std::byte>& prefix) {
    ByteWriter w;
    w.Bytes(prefix);
    BuiltZip built;
    for (const BuilderEntry& e : entries) {
        // Counted from the end of the prefix, unlike centralStart and endRecord, which are
        // positions in the whole image. With a 0x3000-byte stub the first offset is 0 although the
        // header sits at 0x3000.
        built.localOffsets.push_back(w.size() - prefix.size());
        w.Le32(0x04034B50);                                // local header signature
        w.Le16(20);                                        // version needed
        w.Le16(e.flags);                                   // general-purpose flags
        w.Le16(e.method);                                  // method
        w.Le16(e.time);                                    // DOS time
        w.Le16(0x5A21);                                    // DOS date
        w.Le32(e.crc);                                     // CRC-32
        // Taken from the data actually written, while the uncompressed size is whatever the entry
        // claims; a test can thus declare 1000 bytes and store 22.
        w.Le32(static_cast<std::uint32_t>(e.data.size())); // compressed size
        w.Le32(e.uncompressedSize);                        // uncompressed size
        w.Le16(static_cast<std::uint16_t>(e.name.size()));
        w.Le16(static_cast<std::uint16_t>(e.localExtra.size()));
        w.Text(e.name);
        w.Bytes(e.localExtra);
        w.Bytes(e.data);
    }
    built.centralStart = w.size();
    // Runs after the first loop because it needs the finished localOffsets, and keeps the same
    // order so that index i means the same entry in both.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BuilderEntry& e = entries[i];
        w.Le32(0x02014B50); // central header signature
        w.Le16(e.madeBy);
        w.Le16(20);
        w.Le16(e.flags);
        w.Le16(e.method);
        w.Le16(e.time);
        w.Le16(0x5A21);
        w.Le32(e.crc);
        w.Le32(static_cast<std::uint32_t>(e.data.size()));
        w.Le32(e.uncompressedSize);
        w.Le16(static_cast<std::uint16_t>(e.name.size()));
        w.Le16(static_cast<std::uint16_t>(e.centralExtra.size()));
        w.Le16(0); // comment length
        w.Le16(0); // disk number start
        w.Le16(0); // internal attributes
        w.Le32(e.externalAttributes);
        w.Le32(static_cast<std::uint32_t>(built.localOffsets[i]));
        w.Text(e.name);
        w.Bytes(e.centralExtra);
    }
    built.endRecord = w.size();
    w.Le32(0x06054B50); // end of central directory
    w.Le16(0);          // this disk
    w.Le16(0);          // disk with the central directory
    // The count is cut to 16 bits, so callers must stay below 65536 entries for it to be true.
    w.Le16(static_cast<std::uint16_t>(entries.size()));
    w.Le16(static_cast<std::uint16_t>(entries.size()));
    w.Le32(static_cast<std::uint32_t>(built.endRecord - built.centralStart));
    // Leaves the prefix out, so a reader has to work out the stub's length itself. One entry named
    // "x" with 3 bytes and no extra field takes 30 + 1 + 3 = 34 bytes, and this field is 34
    // whatever the stub's length.
    w.Le32(static_cast<std::uint32_t>(built.centralStart - prefix.size()));
    w.Le16(0); // comment length
    built.bytes = w.Take();
    return built;
}

std::vector<std::byte> Bytes(const std::string& text) {
    // Sized from the string's own length, so zero bytes inside the text are kept.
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
    // Negative window bits make zlib write a raw stream without its header and trailer, which is
    // the form ZIP method 8 stores.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings above, so it is asked for after the init. It leaves room
    // for the single Z_FINISH call below to complete; the surplus is cut off afterwards.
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
