// Macro extraction in two passes over the directory, in directory order. The first pass sorts
// the streams by their first bytes: VBA module streams (by name), the VBA project stream
// (module names and source offsets, merged by name), and "WordDocument" streams. The second
// decodes every module's source, from the offset the project gave when a container starts
// there, else from one found by search; only when no module gave text are the Word 6/95
// command tables read. A Word 97 FIB keeps other fields where Word 6 had the table's
// location, so the FIB decides; a document with both VBA source and a command table gives
// the VBA source, which is what the engine matches.
#include "ole2/macro_text.h"

#include "core/limits.h"
#include "ole2/ovba_decompress.h"
#include "ole2/vba_project.h"
#include "ole2/word_commands.h"
#include "ole2/word_fib.h"

#include <algorithm>

namespace oxa::unp::ole2 {
namespace {

using cfb::CompoundFile;
using cfb::ObjectType;

constexpr std::size_t kHeadBytes = 4;

struct Module {
    std::u16string name;
    std::optional<std::uint32_t> entry; // its module stream
    std::uint32_t sourceOffset = 0;     // from the project stream, 0 when not known
};

struct Found {
    std::vector<Module> modules;
    std::vector<std::uint32_t> wordDocuments;
    bool project = false;
    std::vector<std::string> faults;
};

std::string EntryText(std::uint32_t index, const std::u16string& name) {
    std::string ascii;
    for (const char16_t ch : name)
        ascii.push_back(ch >= 0x20 && ch < 0x7F ? char(ch) : '?');
    return "entry " + std::to_string(index) + " (" + ascii + ")";
}

// A module stream takes the first record of its name that has no stream yet, so that two
// projects' modules of the same name (a document embedded in a document) are both decoded.
void AddModuleStream(Found& found, std::uint32_t index, const std::u16string& name) {
    for (Module& m : found.modules) {
        if (m.name == name && !m.entry) {
            m.entry = index;
            return;
        }
    }
    found.modules.push_back({name, index, 0});
}

void AddProjectOffsets(Found& found, const std::vector<VbaModuleOffset>& listed) {
    for (const VbaModuleOffset& l : listed) {
        auto same = std::ranges::find_if(found.modules, [&](const Module& m) {
            return m.name == l.name && m.sourceOffset == 0;
        });
        if (same != found.modules.end())
            same->sourceOffset = l.sourceOffset;
        else
            found.modules.push_back({l.name, std::nullopt, l.sourceOffset});
    }
}

std::expected<Found, std::string> SortStreams(const CompoundFile& file, Budget& budget) {
    Found found;
    const auto& entries = file.entries();
    for (std::uint32_t i = 1; i < entries.size(); ++i) {
        const cfb::DirEntry& e = entries[i];
        if (e.type != ObjectType::Stream || e.size == 0) continue;
        if (!budget.Poll()) return std::unexpected(budget.why());
        const auto head = file.Head(i, kHeadBytes);
        if (!head) {
            found.faults.push_back(EntryText(i, e.name) + ": " + head.error());
            continue;
        }
        if (IsVbaModuleStream(*head)) {
            AddModuleStream(found, i, e.name);
        } else if (IsVbaProjectStream(*head)) {
            found.project = true;
            auto bytes = file.ReadAll(i, kMaxMacroStreamBytes);
            if (!bytes) {
                found.faults.push_back(EntryText(i, e.name) + ": " + bytes.error());
                continue;
            }
            AddProjectOffsets(found, ReadVbaProject(*bytes));
        } else if (e.name == u"WordDocument") {
            found.wordDocuments.push_back(i);
        }
    }
    return found;
}

// True when a compressed container seems to start at `offset` of the module stream.
bool ContainerAt(std::span<const std::byte> stream, std::uint32_t offset) {
    if (offset == 0 || offset >= stream.size()) return false;
    return FindSourceContainer(stream.subspan(offset - 1)
                                   .first(std::min<std::size_t>(4, stream.size() - offset + 1))) ==
           1;
}

// Appends one module's decoded source to `text`; a fault line when it is not read whole.
void DecodeModule(const CompoundFile& file, const Module& m, Budget& budget, std::size_t cap,
                  MacroText& out) {
    const std::string which = EntryText(*m.entry, m.name);
    auto stream = file.ReadAll(*m.entry, kMaxMacroStreamBytes);
    if (!stream) {
        out.faults.push_back(which + ": " + stream.error());
        return;
    }
    const std::size_t offset =
        ContainerAt(*stream, m.sourceOffset) ? m.sourceOffset : FindSourceContainer(*stream);
    if (offset == 0) {
        out.faults.push_back(which + ": no compressed source found");
        return;
    }
    auto decoded =
        DecompressOvba(std::span(*stream).subspan(offset), cap - out.text.size(), &budget);
    if (!decoded) {
        out.faults.push_back(which + ": " + decoded.error());
        return;
    }
    if (decoded->end != OvbaEnd::Complete) out.faults.push_back(which + ": " + decoded->why);
    out.text += decoded->text;
}

// The bodies the macro list names, XOR-decoded, each followed by a zero byte. A body that does
// not lie wholly in the stream is left out before anything is copied for it; the text stops
// before a body that would take it past `cap`.
std::string WordMacroBodies(std::span<const std::byte> stream, std::span<const WordMacro> macros,
                            std::size_t cap, const std::string& which,
                            std::vector<std::string>& faults) {
    std::string text;
    for (std::size_t i = 0; i < macros.size(); ++i) {
        const WordMacro& m = macros[i];
        const std::string macro = which + ": macro " + std::to_string(i) + " at " +
                                  std::to_string(m.offset) + " (" + std::to_string(m.length) +
                                  " bytes)";
        if (m.offset > stream.size() || stream.size() - m.offset < m.length) {
            faults.push_back(macro + ": past the end of the stream");
            continue;
        }
        if (cap - text.size() < std::uint64_t{m.length} + 1) {
            faults.push_back(macro + ": the macro text reaches its cap of " + std::to_string(cap) +
                             " bytes");
            break;
        }
        for (const std::byte b : stream.subspan(m.offset, m.length))
            text.push_back(static_cast<char>(static_cast<std::uint8_t>(b) ^ m.key));
        text.push_back('\0');
    }
    return text;
}

// The Word 6/95 macro text of one WordDocument stream (empty when it has none).
MacroText WordCommands(const CompoundFile& file, std::uint32_t index, std::size_t cap,
                       std::vector<std::string>& faults) {
    MacroText out;
    out.kind = MacroKind::WordCommands;
    const std::string which = EntryText(index, file.entries()[index].name);
    const auto head = file.Head(index, kWordFibHeadBytes);
    if (!head) {
        faults.push_back(which + ": " + head.error());
        return out;
    }
    const auto fib = ReadWordFib(*head);
    if (!fib || fib->dialect != WordDialect::Word6 || fib->commandsLength == 0) return out;
    if (fib->encrypted) {
        faults.push_back(which + ": encrypted, its macros cannot be read");
        return out;
    }
    const auto stream = file.ReadAll(index, kMaxMacroStreamBytes);
    if (!stream) {
        faults.push_back(which + ": " + stream.error());
        return out;
    }
    const auto macros = ReadMacroList(*stream, fib->commandsOffset, fib->commandsLength);
    if (!macros) return out;
    out.macrosFound = !macros->empty();
    out.text = WordMacroBodies(*stream, *macros, cap, which, faults);
    return out;
}

} // namespace

std::expected<MacroText, std::string> ExtractMacros(const CompoundFile& file, Budget& budget,
                                                    std::size_t cap) {
    auto found = SortStreams(file, budget);
    if (!found) return std::unexpected(found.error());
    MacroText vba;
    vba.faults = std::move(found->faults);
    for (const Module& m : found->modules) {
        if (!m.entry) continue;
        vba.macrosFound = true;
        if (vba.text.size() >= cap) {
            vba.faults.push_back(EntryText(*m.entry, m.name) +
                                 ": the macro text reached its cap of " + std::to_string(cap) +
                                 " bytes");
            continue;
        }
        DecodeModule(file, m, budget, cap, vba);
        if (!budget.ok()) return std::unexpected(budget.why());
    }
    if (!vba.text.empty()) return vba;
    for (const std::uint32_t index : found->wordDocuments) {
        MacroText word = WordCommands(file, index, cap, vba.faults);
        vba.macrosFound = vba.macrosFound || word.macrosFound;
        if (!word.text.empty()) {
            word.faults = std::move(vba.faults);
            return word;
        }
    }
    return vba;
}

} // namespace oxa::unp::ole2
