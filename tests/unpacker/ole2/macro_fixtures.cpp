/*
 * Builds documents with macros in memory, as trees of Node or as the bytes of single streams. For
 * VBA, VbaMacrosStorage gives each module a source offset and passes it to the module stream, the
 * dir stream and the _VBA_PROJECT stream, which have to agree for the source to be found. For Word
 * 6, a zero-filled header is patched and AppendCommandTable adds the table and the encoded macro
 * bodies behind it. WriteTree puts a finished tree on disk as folders and files.
 */
#include "macro_fixtures.h"

#include "ovba_encoder.h"
#include "oxa/test/byte_writer.h"

#include <filesystem>
#include <fstream>

namespace oxa::oletest {
namespace {

using oxa::test::ByteWriter;

// The dir stream's records: id, u32 size, data.
class DirWriter : public ByteWriter {
  public:
    // The size written is that of `data`. A record whose size field differs from its data has to
    // be written with the plain Le16 and Le32 calls.
    DirWriter& Record(std::uint16_t id, const std::vector<std::byte>& data) {
        Le16(id).Le32(static_cast<std::uint32_t>(data.size())).Bytes(data);
        return *this;
    }
};

Bytes Le32(std::uint32_t v) {
    return ByteWriter().Le32(v).Take();
}
Bytes Le16(std::uint32_t v) {
    return ByteWriter().Le16(v).Take();
}
Bytes Utf16Of(std::string_view s) {
    return ByteWriter().Utf16Le(s).Take();
}

// Modules start their source at 700, 737, 774 and so on, so an offset taken from the wrong module
// does not hit the start of a source.
constexpr std::uint32_t kFirstSourceOffset = 700;
constexpr std::uint32_t kSourceOffsetStep = 37;

// The command table (start byte, internal names, menu list, macro list, end) and the macro
// bodies after it, laid out from `tableAt` in `w`; answers nothing, patches offsets in place.
void AppendCommandTable(ByteWriter& w, std::size_t tableAt,
                        const std::vector<WordMacroSpec>& macros, std::size_t fcField) {
    // `w` must not be longer than `tableAt`, or the unsigned difference wraps. Word6DocumentStream
    // comes with 0x180 bytes and gets 0x80 zeros, up to 0x200.
    w.Fill(tableAt - w.size(), 0);
    w.U8(0xFF);
    w.U8(0x11).Le16(static_cast<std::uint32_t>(macros.size()));
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const std::string name = "Macro" + std::to_string(i + 1);
        w.Le16(static_cast<std::uint32_t>(i + 1)).U8(name.size()).Text(name).U8(0);
    }
    w.U8(0x05).Le16(1).Le16(1).Le16(2).Le16(0).Le16(0).Le16(1).Le16(0);
    w.U8(0x01).Le16(static_cast<std::uint32_t>(macros.size()));
    std::vector<std::size_t> offsetFields;
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const WordMacroSpec& m = macros[i];
        // One entry has 24 bytes. The number i + 1 ties it to the name written above, and the last
        // four bytes, the body's offset, stay zero until the bodies are placed.
        w.U8(0x55).U8(m.key).Le16(static_cast<std::uint32_t>(i + 1)).Le16(0xFFFF).Le16(0xFFFF);
        w.Le32(0).Le32(static_cast<std::uint32_t>(m.body.size())).Le32(0);
        offsetFields.push_back(w.size());
        w.Le32(0);
    }
    w.U8(0x40);
    // Taken before the bodies are added, so the length covers the table alone, from 0xFF to 0x40.
    const std::size_t tableLength = w.size() - tableAt;
    w.PatchLe32(fcField, static_cast<std::uint32_t>(tableAt));
    w.PatchLe32(fcField + 4, static_cast<std::uint32_t>(tableLength));
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const WordMacroSpec& m = macros[i];
        // The body starts where the stream ends now, so the offset must be patched before the body
        // is appended. An outside macro gets an offset far past the end and no body, though its
        // entry still states the size.
        w.PatchLe32(offsetFields[i],
                    m.outsideStream ? 0x7FFFFF00u : static_cast<std::uint32_t>(w.size()));
        if (m.outsideStream) continue;
        for (char c : m.body)
            w.U8(static_cast<std::uint8_t>(c) ^ m.key);
    }
    w.Fill(64, 0);
}

} // namespace

Bytes VbaModuleStream(const std::string& source, std::uint32_t sourceOffset) {
    ByteWriter w;
    w.U8(0x01).U8(0x16).U8(0x01).U8(0x00);
    // Compiled-code stand-in: no byte 0x01 in it, so no container seems to start there.
    for (std::size_t i = 4; i < sourceOffset; ++i)
        w.U8(0x20 + (i * 7) % 0x50);
    return w.Bytes(CompressOvba(source)).Take();
}

Bytes VbaProjectStream(const std::vector<std::pair<std::string, std::uint32_t>>& modules) {
    ByteWriter w;
    w.U8(0xCC).U8(0x61).U8(0x5E).U8(0x00).U8(0x00).U8(0x01); // version, little-endian
    w.Fill(28, 0);
    w.Le16(0x0000).Le16(0x0003).Le16(0xFFFF); // values up to 0xFFFF
    w.Le16(0xFFFF).Le16(0xFFFF);              // two empty fields
    w.Fill(100, 0);
    w.Le16(static_cast<std::uint32_t>(modules.size()));
    for (const auto& [name, offset] : modules) {
        // The length counts bytes, not characters: Module1 is written as 14.
        w.Le16(static_cast<std::uint32_t>(name.size() * 2)).Utf16Le(name);
        w.Le16(0);            // w bytes
        w.Le16(0).Fill(2, 0); // w + 2 bytes
        w.Fill(8, 0);
        w.Le16(0); // n × 8 bytes
        w.Fill(5, 0);
        w.Le32(offset);
        w.Fill(2, 0);
    }
    return w.Take();
}

Bytes VbaDirStream(const std::vector<std::pair<std::string, std::uint32_t>>& modules) {
    DirWriter w;
    w.Record(0x0001, Le32(1));     // SYSKIND: 32-bit Windows
    w.Record(0x0002, Le32(0x409)); // LCID
    w.Record(0x0014, Le32(0x409)); // LCIDINVOKE
    w.Record(0x0003, Le16(1252));  // CODEPAGE
    w.Record(0x0004, ToBytes("VBAProject"));
    w.Record(0x0005, {}).Record(0x0040, {}); // DOCSTRING
    w.Record(0x0006, {}).Record(0x003D, {}); // HELPFILEPATH
    w.Record(0x0007, Le32(0));               // HELPCONTEXT
    w.Record(0x0008, Le32(0));               // LIBFLAGS
    // Written by hand because Record would put the true size, 6, into the size field.
    w.Le16(0x0009).Le32(4).Le32(1).Le16(0);  // VERSION (its size field says 4, 6 follow)
    w.Record(0x000C, {}).Record(0x003C, {}); // CONSTANTS
    w.Record(0x000F, Le16(static_cast<std::uint32_t>(modules.size())));
    w.Record(0x0013, Le16(0xFFFF)); // COOKIE
    for (const auto& [name, offset] : modules) {
        w.Record(0x0019, ToBytes(name)).Record(0x0047, Utf16Of(name));
        w.Record(0x001A, ToBytes(name)).Record(0x0032, Utf16Of(name));
        w.Record(0x001C, {}).Record(0x0048, {});
        // Where the compressed source starts in the module's stream.
        w.Record(0x0031, Le32(offset));
        w.Record(0x001E, Le32(0));
        w.Record(0x002C, Le16(0xFFFF));
        w.Le16(0x0021).Le32(0); // procedural module
        w.Le16(0x002B).Le32(0); // end of module
    }
    w.Le16(0x0010).Le32(0); // end of dir
    // The size is given because the records contain zero bytes, which would end a C string early.
    const std::string plain(reinterpret_cast<const char*>(w.bytes().data()), w.size());
    return CompressOvba(plain);
}

Node VbaMacrosStorage(const std::vector<VbaModule>& modules) {
    std::vector<std::pair<std::string, std::uint32_t>> listed, all;
    std::vector<Node> vba;
    std::string project = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n";
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const VbaModule& m = modules[i];
        const auto offset = static_cast<std::uint32_t>(kFirstSourceOffset + kSourceOffsetStep * i);
        all.emplace_back(m.name, offset);
        // Only _VBA_PROJECT sees `listed` and `offsetShift`; the dir stream gets each module with
        // its true offset. A test can thus make the two disagree.
        if (m.listed) listed.emplace_back(m.name, offset + m.offsetShift);
        // Without `streamed` the module is still named in the dir stream and in PROJECT but has no
        // stream.
        if (m.streamed) vba.push_back(Node::Stream(m.name, VbaModuleStream(m.source, offset)));
        project += "Module=" + m.name + "\r\n";
    }
    project += "Name=\"Project\"\r\nHelpContextID=\"0\"\r\nVersionCompatible32=\"393222000\"\r\n"
               "\r\n[Host Extender Info]\r\n"
               "&H00000001={3832D640-CF90-11CF-8E43-00A0C911005A};VBE;&H00000000\r\n";
    // Both inserts go to the front, so the order becomes dir, _VBA_PROJECT, modules.
    vba.insert(vba.begin(), Node::Stream("_VBA_PROJECT", VbaProjectStream(listed)));
    vba.insert(vba.begin(), Node::Stream("dir", VbaDirStream(all)));
    return Node::Storage("Macros", {Node::Stream("PROJECT", ToBytes(project)),
                                    Node::Storage("VBA", std::move(vba))});
}

Bytes Word6DocumentStream(const std::vector<WordMacroSpec>& macros) {
    ByteWriter w;
    w.Fill(0x180, 0);
    w.PatchLe16(0x00, 0xA5EC);
    w.PatchLe16(0x02, 101); // Word 6
    w.PatchLe16(0x04, 0x6F);
    w.PatchLe16(0x06, 0x409);
    AppendCommandTable(w, 0x200, macros, 0x118);
    return w.Take();
}

Bytes Word97DocumentStream(const std::vector<WordMacroSpec>& decoy) {
    ByteWriter w;
    w.Fill(0x400, 0);
    w.PatchLe16(0x00, 0xA5EC);
    w.PatchLe16(0x02, 193); // Word 97
    w.PatchLe16(0x06, 0x409);
    w.PatchLe16(0x0A, 0x0200); // table stream 1Table
    // The counts lead from one block to the next: 14 two-byte values from 0x22 end at 0x3E, 22
    // four-byte values from 0x40 end at 0x98, and 93 pairs of offset and length follow from 0x9A.
    w.PatchLe16(0x20, 14);
    w.PatchLe16(0x3E, 22);
    w.PatchLe16(0x98, 93);
    w.PatchLe32(0x15A, 0);  // fcCmds in 1Table
    // Matches the 16 zero bytes that VbaDocument puts into 1Table.
    w.PatchLe32(0x15E, 16); // lcbCmds
    if (!decoy.empty()) AppendCommandTable(w, 0x400, decoy, 0x118);
    return w.Take();
}

Node VbaDocument(const std::vector<VbaModule>& modules, Bytes wordDocument) {
    std::vector<Node> children{VbaMacrosStorage(modules)};
    // An empty `wordDocument` leaves out 1Table too, so the document holds only the Macros
    // storage.
    if (!wordDocument.empty()) {
        children.push_back(Node::Stream("WordDocument", std::move(wordDocument)));
        children.push_back(Node::Stream("1Table", Bytes(16, std::byte{0})));
    }
    return Node::Storage("", std::move(children));
}

Node Word6Document(const std::vector<WordMacroSpec>& macros) {
    return Node::Storage("", {Node::Stream("WordDocument", Word6DocumentStream(macros))});
}

void WriteTree(const Node& root, const std::string& folder) {
    // The folder must exist before its files are opened. The root's own name is not used; `folder`
    // takes its place.
    std::filesystem::create_directories(folder);
    for (const Node& child : root.children) {
        const std::string path = folder + "/" + child.name;
        if (child.storage) {
            WriteTree(child, path);
            continue;
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(child.data.data()),
                   static_cast<std::streamsize>(child.data.size()));
    }
}

} // namespace oxa::oletest
