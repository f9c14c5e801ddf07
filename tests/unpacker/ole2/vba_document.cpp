/*
 * Builds the streams of Word test documents byte by byte, all numbers little-endian. VbaDocument
 * makes the module list first, derives the dir records and PROJECTwm from it, and hangs these with
 * the module streams and a Word97Stream into a Node tree for the compound-file builder.
 * Word6Stream stands apart: it packs the header, command table and macro bodies into one stream.
 * Offsets are stored in one place and used in another, so a layout change has to be made on both
 * sides.
 */
#include "vba_document.h"

#include "ovba_encoder.h"

#include <algorithm>

namespace oxa::oletest {
namespace {

// Overwrites in place and never grows the buffer, so `at + 1` must already lie inside it; the
// Append helpers are the ones that extend.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::byte>(v & 0xFF);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Append(Bytes& b, std::string_view text) {
    for (const char c : text)
        b.push_back(static_cast<std::byte>(c));
}
void Append16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::byte>(v & 0xFF));
    b.push_back(static_cast<std::byte>(v >> 8));
}
void Append32(Bytes& b, std::uint32_t v) {
    Append16(b, static_cast<std::uint16_t>(v & 0xFFFF));
    Append16(b, static_cast<std::uint16_t>(v >> 16));
}

// Repeatable filler: as 7 and 26 share no factor, it runs through all 26 letters before repeating.
// Seed 1 begins "bi"; another seed shifts the start, so the streams differ.
Bytes Text(std::size_t size, unsigned seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::byte>('a' + (i * 7 + seed) % 26);
    return b;
}

// One dir-stream record: id, u32 size, data.
void Record(Bytes& b, std::uint16_t id, const Bytes& data) {
    Append16(b, id);
    Append32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}
Bytes U32(std::uint32_t v) {
    Bytes b;
    Append32(b, v);
    return b;
}
Bytes U16(std::uint16_t v) {
    Bytes b;
    Append16(b, v);
    return b;
}
Bytes Ascii(std::string_view text) {
    return ToBytes(text);
}
Bytes Utf16(std::string_view text) {
    Bytes b;
    // The cast to an unsigned byte stops sign extension: 0xE9 becomes 0x00E9, not 0xFFE9. One byte
    // gives one code unit, so this suits ASCII and Latin-1 names only.
    for (const char c : text)
        Append16(b, static_cast<std::uint8_t>(c));
    return b;
}

struct Module {
    // Written as the module name and as the stream name, so it must equal the name of the stream
    // under VBA.
    std::string name;
    std::uint32_t offset; // of the compressed source in the module stream
    bool document;        // a document module (ThisDocument) rather than a procedural one
};

// The decompressed dir stream of the published MS-OVBA format: project information, no
// references, then one record group per module.
Bytes DirRecords(const std::vector<Module>& modules) {
    Bytes b;
    Record(b, 0x0001, U32(1));     // PROJECTSYSKIND: 32-bit Windows
    Record(b, 0x0002, U32(0x409)); // PROJECTLCID
    Record(b, 0x0014, U32(0x409)); // PROJECTLCIDINVOKE
    Record(b, 0x0003, U16(1252));  // PROJECTCODEPAGE
    Record(b, 0x0004, Ascii("Project"));
    Record(b, 0x0005, {});     // PROJECTDOCSTRING
    Record(b, 0x0040, {});     // its Unicode form
    Record(b, 0x0006, {});     // PROJECTHELPFILEPATH
    Record(b, 0x003D, {});     // its second form
    Record(b, 0x0007, U32(0)); // PROJECTHELPCONTEXT
    Record(b, 0x0008, U32(0)); // PROJECTLIBFLAGS
    Append16(b, 0x0009);       // PROJECTVERSION: reserved size 4, major, minor
    Append32(b, 4);
    Append32(b, 1);
    Append16(b, 0);
    Record(b, 0x000C, {}); // PROJECTCONSTANTS
    Record(b, 0x003C, {});
    // Taken from the same vector as the loop below, so the count and the number of record groups
    // agree.
    Record(b, 0x000F, U16(static_cast<std::uint16_t>(modules.size()))); // PROJECTMODULES
    Record(b, 0x0013, U16(0xFFFF));                                     // PROJECTCOOKIE
    for (const Module& m : modules) {
        Record(b, 0x0019, Ascii(m.name)); // MODULENAME
        Record(b, 0x0047, Utf16(m.name));
        Record(b, 0x001A, Ascii(m.name)); // MODULESTREAMNAME
        Record(b, 0x0032, Utf16(m.name));
        Record(b, 0x001C, {}); // MODULEDOCSTRING
        Record(b, 0x0048, {});
        Record(b, 0x0031, U32(m.offset));            // MODULEOFFSET
        Record(b, 0x001E, U32(0));                   // MODULEHELPCONTEXT
        Record(b, 0x002C, U16(0xFFFF));              // MODULECOOKIE
        Record(b, m.document ? 0x0022 : 0x0021, {}); // MODULETYPE
        Record(b, 0x002B, {});                       // module terminator
    }
    Record(b, 0x0010, {}); // dir terminator
    return b;
}

// A performance-cache head as Office 97-2003 write it, then zeros, then the source.
Bytes ModuleStream(std::string_view source, std::size_t cacheBytes, std::size_t padding) {
    // The explicit length keeps the final zero byte, at which a plain C string would end.
    Bytes b = ToBytes(std::string_view("\x01\x16\x01\x00", 4));
    // This places the source at exactly `cacheBytes`, the value the dir stream must give as the
    // module's offset. Below 4 it would cut the head.
    b.resize(cacheBytes, std::byte{0});
    const Bytes compressed = CompressOvba(source);
    b.insert(b.end(), compressed.begin(), compressed.end());
    b.resize(b.size() + padding, std::byte{0});
    return b;
}

// Used for both the MODULEOFFSET records and the module streams; if the two differed, a reader
// would start decompressing at the wrong byte.
constexpr std::size_t kCacheBytes = 64;

} // namespace

Bytes Word97Stream(std::uint32_t fcCmds, std::uint32_t lcbCmds, std::size_t size) {
    // A smaller `size` is raised to 0x400, so every header field written below lies inside the
    // buffer.
    Bytes b = Text(std::max<std::size_t>(size, 0x400), 1);
    std::fill(b.begin(), b.begin() + 0x400, std::byte{0});
    Put16(b, 0x00, 0xA5EC);
    Put16(b, 0x02, 193);
    Put16(b, 0x0A, 0x0200); // the table stream is 1Table
    Put32(b, 0x18, 0x400);  // fcMin: the text follows the FIB
    // These three counts fix where later fields lie: 14 words after 0x20 lead to 0x3E, 22 double
    // words after that to 0x98, and the 8-byte pairs start at 0x9A. The command table is pair 24:
    // 0x9A + 24 * 8 = 0x15A.
    Put16(b, 0x20, 14);
    Put16(b, 0x3E, 22);
    Put16(b, 0x98, 93);
    Put32(b, 0x15A, fcCmds);
    Put32(b, 0x15E, lcbCmds);
    return b;
}

Node VbaDocument(const VbaDocumentOptions& options) {
    const std::string thisDocument = "Attribute VB_Name = \"ThisDocument\"\r\n"
                                     "Attribute VB_Base = \"1Normal.ThisDocument\"\r\n";
    const std::vector<Module> modules = {{"ThisDocument", kCacheBytes, true},
                                         {"Module1", kCacheBytes, false}};
    Bytes table = Text(0x400, 2);
    // The table stream has 0x400 bytes and the copy starts at 0x100, so `commandTable` may hold at
    // most 0x300 bytes. Its size also goes into the FIB as the table's length.
    std::copy(options.commandTable.begin(), options.commandTable.end(),
              reinterpret_cast<char*>(table.data()) + kCommandTableOffset);
    // Starts like a module stream but lies outside the VBA storage, so a reader that chose modules
    // by their first bytes would wrongly take it.
    Bytes embedded = ToBytes(std::string_view("\x01\x16\x01\x00", 4));
    const Bytes rest = Text(900, 3);
    embedded.insert(embedded.end(), rest.begin(), rest.end());
    const std::string project = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n"
                                "Document=ThisDocument/&H00000000\r\nModule=Module1\r\n"
                                "Name=\"Project\"\r\n";
    // One entry is the name with a zero byte, then the wide name with a 16-bit zero: 7 + 1 + 14 +
    // 2 = 24 bytes for Module1. A further 16-bit zero ends the list.
    Bytes projectWm;
    for (const Module& m : modules) {
        Append(projectWm, m.name);
        projectWm.push_back(std::byte{0});
        const Bytes wide = Utf16(m.name);
        projectWm.insert(projectWm.end(), wide.begin(), wide.end());
        Append16(projectWm, 0);
    }
    Append16(projectWm, 0);
    const Bytes dir = DirRecords(modules);
    return Node::Storage(
        "",
        {Node::Stream("WordDocument",
                      Word97Stream(kCommandTableOffset,
                                   static_cast<std::uint32_t>(options.commandTable.size()),
                                   0x1400)),
         Node::Stream("1Table", table), Node::Stream("Data", Text(5000, 4)),
         Node::Storage("ObjectPool",
                       {Node::Storage("_1", {Node::Stream("Ole10Native", embedded)})}),
         Node::Storage(
             "Macros",
             {Node::Stream("PROJECT", ToBytes(project)), Node::Stream("PROJECTwm", projectWm),
              Node::Storage(
                  "VBA",
                  {Node::Stream("_VBA_PROJECT",
                                ToBytes(std::string_view("\xCC\x61\xFF\xFF\x00\x00\x00", 7))),
                   Node::Stream("dir", CompressOvba(std::string_view(
                                           reinterpret_cast<const char*>(dir.data()), dir.size()))),
                   Node::Stream("ThisDocument", ModuleStream(thisDocument, kCacheBytes, 0)),
                   Node::Stream("Module1", ModuleStream(options.moduleSource, kCacheBytes,
                                                        options.modulePadding))})})});
}

Bytes Word6Stream(std::size_t size, std::uint32_t tableOffset,
                  const std::vector<Word6Macro>& macros, std::string_view bodyText) {
    Bytes b = Text(size, 5);
    // Only this fill adapts to a small `size`; the fields written up to 0x11F need at least 0x120
    // bytes.
    std::fill(b.begin(), b.begin() + std::min<std::size_t>(0x300, size), std::byte{0});
    Put16(b, 0x00, 0xA5EC);
    Put16(b, 0x02, 101);
    Put32(b, 0x18, 0x300); // fcMin
    Bytes table{std::byte{0xFF}};
    table.push_back(std::byte{0x05}); // menu list: one entry
    Append16(table, 1);
    for (int i = 0; i < 6; ++i)
        Append16(table, static_cast<std::uint16_t>(i));
    table.push_back(std::byte{0x11}); // internal names: one
    Append16(table, 1);
    Append16(table, 7);
    // Counts the four letters but not the zero byte after them.
    table.push_back(std::byte{4});
    Append(table, "Auto");
    table.push_back(std::byte{0});
    table.push_back(std::byte{0x01}); // the macro list
    Append16(table, static_cast<std::uint16_t>(macros.size()));
    // An entry takes 24 bytes, with the length stored ahead of the offset.
    for (const Word6Macro& m : macros) {
        table.push_back(std::byte{0x55}); // version
        table.push_back(std::byte{m.key});
        Append16(table, 0);
        Append16(table, 0xFFFF);
        Append16(table, 0xFFFF);
        Append32(table, 0);
        Append32(table, m.length);
        Append32(table, 0);
        Append32(table, m.offset);
    }
    table.push_back(std::byte{0x40}); // the end
    Put32(b, 0x118, tableOffset);
    // With two macros the table has 79 bytes, 48 of them macro entries. The full size is stored
    // even if the stream ends before the table does.
    Put32(b, 0x11C, static_cast<std::uint32_t>(table.size()));
    for (std::size_t i = 0; i < table.size() && tableOffset + i < b.size(); ++i)
        b[tableOffset + i] = table[i];
    // Bodies go in after the table, so one that overlaps it overwrites table bytes.
    for (const Word6Macro& m : macros) {
        // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round to the
        // start of the stream; bytes past the end are left out.
        for (std::uint64_t i = 0; i < m.length && std::uint64_t{m.offset} + i < b.size(); ++i) {
            const char c = i < bodyText.size() ? bodyText[i] : 'M';
            // Padding is encoded too: 'M' (0x4D) under key 0x5A is stored as 0x17.
            b[m.offset + i] = static_cast<std::byte>(static_cast<std::uint8_t>(c) ^ m.key);
        }
    }
    return b;
}

} // namespace oxa::oletest
