#include "installer_writer.h"

#include "oxa/bytes/endian.h"

#include <algorithm>
#include <stdexcept>
#include <zlib.h>

namespace oxa::wisetest {
namespace {

constexpr std::size_t kHeaderBytes = 128;

void Put32(Bytes& out, std::uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    oxa::bytes::StoreLe(out.data() + at, v);
}
void Put16(Bytes& out, std::uint16_t v) {
    const std::size_t at = out.size();
    out.resize(at + 2);
    oxa::bytes::StoreLe(out.data() + at, v);
}
void PutText(Bytes& out, std::string_view text) {
    for (char c : text)
        out.push_back(std::byte(c));
}

std::uint32_t Crc(std::span<const std::byte> data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Each file's encoded form, laid out from `at`.
struct Encoded {
    Bytes stream;
    Bytes before; // local header (local-header mode)
    Bytes after;  // late junk and CRC (normal mode)
};

Encoded Encode(const PackedFile& f, std::size_t index, const InstallerSpec& spec) {
    Encoded e;
    // The script goes stored, so that its size does not depend on the offsets it records.
    // So does the first entry of a local-header installer: the reader's estimate passes over
    // the start of the first header only when the bytes after it are mostly below 128.
    const bool stored = f.script || (spec.localHeaders && index == 0);
    e.stream = ZlibDeflate(f.data, stored ? 0 : spec.level);
    if (spec.localHeaders) {
        const std::string name = "file" + std::to_string(index);
        PutText(e.before, "PK\x03\x04");
        Put16(e.before, 20);                                          // version needed
        Put16(e.before, 0);                                           // flags
        Put16(e.before, 8);                                           // method: deflate
        Put32(e.before, 0);                                           // time and date
        Put32(e.before, Crc(f.data));                                 // CRC-32
        Put32(e.before, static_cast<std::uint32_t>(e.stream.size())); // packed size
        Put32(e.before, static_cast<std::uint32_t>(f.data.size()));   // size
        Put16(e.before, static_cast<std::uint16_t>(name.size()));     // name length
        Put16(e.before, 0);                                           // extra length
        PutText(e.before, name);
    } else {
        if (index == spec.lateCrcFile)
            e.after.insert(e.after.end(), spec.lateCrcBy, std::byte{0xEE});
        Put32(e.after, Crc(f.data));
    }
    return e;
}

} // namespace

Bytes MakeScript(const std::vector<ScriptRecord>& records) {
    Bytes out;
    PutText(out, "Wise installation script\r\n");
    out.resize(out.size() + 16, std::byte{0x7E});
    for (const ScriptRecord& r : records) {
        out.push_back(std::byte{0x14}); // record type
        Put32(out, r.start);
        Put32(out, r.end);
        out.resize(out.size() + 32, std::byte{0}); // sizes, dates, attributes
        PutText(out, r.name);
        out.push_back(std::byte{0});
    }
    PutText(out, "\x03"
                 "end of script");
    return out;
}

Installer BuildInstaller(const std::vector<PackedFile>& files, const InstallerSpec& spec) {
    Installer inst;
    Bytes& out = inst.image;
    out.push_back(std::byte{'M'});
    out.push_back(std::byte{'Z'});
    out.resize(spec.stubLength, std::byte{0x90});
    if (spec.headerRecord != 0) {
        out.push_back(std::byte{spec.headerRecord});
        out.resize(out.size() + spec.headerRecord + 3, std::byte{0x33});
    }
    inst.headerOffset = static_cast<std::uint32_t>(out.size());
    const std::size_t header = out.size();
    out.resize(header + kHeaderBytes, std::byte{0x11});
    out[header] = spec.headerRecord == 0 ? std::byte{0} : std::byte{0x11}; // 0: no record
    out[header + 1] = std::byte{1};
    oxa::bytes::StoreLe(out.data() + header + 29, std::uint32_t{0x100});
    oxa::bytes::StoreLe(out.data() + header + 81, std::uint32_t{0xFFFFFFFF});
    std::uint32_t padding = spec.padding;
    if (spec.localHeaders) {
        // The padding ends 3 bytes past a multiple of 4 from the header, where the reader's
        // estimate reads the first header's signature as a short text record and lands
        // inside it.
        const std::size_t end = out.size() + padding + spec.junkBeforeFirst;
        padding += static_cast<std::uint32_t>((inst.headerOffset + 3 + 4 - end % 4) % 4);
    }
    out.resize(out.size() + padding, std::byte{0});
    out.resize(out.size() + spec.junkBeforeFirst, std::byte{0xEE});
    const std::uint64_t base = out.size();

    // Lay out once with the script's records empty of offsets (its size does not change),
    // then write it again with them.
    std::vector<Encoded> encoded;
    for (std::size_t i = 0; i < files.size(); ++i)
        encoded.push_back(Encode(files[i], i, spec));
    std::uint64_t at = base;
    for (const Encoded& e : encoded) {
        inst.starts.push_back(at);
        at += e.before.size() + e.stream.size();
        inst.ends.push_back(at);
        at += e.after.size();
    }
    std::vector<ScriptRecord> records;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].destination.empty()) continue;
        const std::uint64_t next =
            i + 1 < files.size() ? inst.starts[i + 1] : inst.ends[i] + encoded[i].after.size();
        records.push_back({static_cast<std::uint32_t>(inst.starts[i] - base),
                           static_cast<std::uint32_t>(next - base), files[i].destination});
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i].script) continue;
        PackedFile script = files[i];
        script.data = MakeScript(records);
        if (script.data.size() != files[i].data.size())
            throw std::logic_error("the script must be given with its final size");
        encoded[i] = Encode(script, i, spec);
    }
    for (const Encoded& e : encoded) {
        out.insert(out.end(), e.before.begin(), e.before.end());
        out.insert(out.end(), e.stream.begin(), e.stream.end());
        out.insert(out.end(), e.after.begin(), e.after.end());
    }
    out.insert(out.end(), spec.trailer.begin(), spec.trailer.end());
    oxa::bytes::StoreLe(out.data() + header + 77, static_cast<std::uint32_t>(out.size()));
    return inst;
}

std::vector<PackedFile> TypicalFiles() {
    std::vector<PackedFile> files;
    files.push_back({ToBytes("What is this? A test installer.\r\n"), ""});
    const std::vector<std::string> names = {"%MAINDIR%\\readme.txt", "%MAINDIR%\\setup.exe",
                                            "%SYS32%\\helper.dll"};
    // The script's size, fixed by its names; its records are written by the builder.
    std::vector<ScriptRecord> placeholders;
    for (const auto& n : names)
        placeholders.push_back({0, 0, n});
    files.push_back({MakeScript(placeholders), "", true});
    files.push_back({SampleData(5000, 42), ""});
    files.push_back({ToBytes(std::string(3000, 'r') + "readme"), names[0]});
    files.push_back({SampleData(70000, 43), names[1]});
    files.push_back({SampleData(1234, 44), names[2]});
    return files;
}

} // namespace oxa::wisetest
