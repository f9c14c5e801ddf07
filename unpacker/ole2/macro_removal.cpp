/*
 * Works out which bytes of an OLE document must change to disable its macros and returns them as a
 * plan; the document itself is not written here. Planner makes two passes over the directory tree:
 * the first wipes the streams beside a project stream and cuts off a surrounding "Macros" storage,
 * the second empties command tables belonging to WordDocument streams. The second pass must follow
 * the first, because the Word 97 edit depends on which storages were cut. Edits gather in a
 * PatchSet, which finally reduces them to the bytes that differ from the document. One refusal
 * discards the whole plan, so a half-cleared result is not returned.
 */
#include "ole2/macro_removal.h"

#include "ole2/word_commands.h"
#include "ole2/word_fib.h"
#include "oxa/bytes/byte_view.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace oxa::unp::ole2 {
namespace {

using cfb::CompoundFile;
using cfb::DirEntry;
using cfb::ObjectType;
using cfb::StreamLayout;

// A storage with a direct child stream of this name is treated as a macro project. Names are
// compared exactly, including case.
constexpr std::u16string_view kProjectStream = u"_VBA_PROJECT";
constexpr std::u16string_view kMacrosStorage = u"Macros";
constexpr std::u16string_view kWordStream = u"WordDocument";
constexpr std::u16string_view kTable0 = u"0Table";
constexpr std::u16string_view kTable1 = u"1Table";
// The character of "Macros" that is zeroed (its sixth), so the name reads "Macro".
constexpr std::size_t kSpoiltNameChar = 5;

// A WordDocument stream (or the part of a table stream up to its command table's end) larger
// than this is not read.
constexpr std::uint64_t kMaxWordStream = 64u << 20;
// The empty command table Word writes: the start byte and the end type.
constexpr std::byte kEmptyTable[] = {std::byte{0xFF}, std::byte{0x40}};
constexpr std::uint32_t kEmptyTableLength = sizeof kEmptyTable;
// Where a Word FIB records the first byte of the text, which ends the FIB.
constexpr std::size_t kFcMin = 0x18;

// Names through the byte-preserving conversion, for the plan's lines.
std::string Utf8Name(std::u16string_view name) {
    return platform::Utf16ToUtf8(name);
}

// Low byte first, as the file stores numbers: 0xFFFFFFFE becomes FE FF FF FF.
std::vector<std::byte> Le32(std::uint32_t value) {
    return {std::byte(value & 0xFF), std::byte((value >> 8) & 0xFF),
            std::byte((value >> 16) & 0xFF), std::byte(value >> 24)};
}

// Writes collected in order; a later write over the same bytes wins. Kept as disjoint runs.
class PatchSet {
  public:
    // Cuts away whatever the new bytes cover and keeps the rest. With a run over 100..119, four
    // bytes put at 108 leave runs at 100 (8 bytes), 108 (4 bytes) and 112 (8 bytes).
    void Put(std::uint64_t offset, std::vector<std::byte> bytes) {
        if (bytes.empty()) return;
        const std::uint64_t end = offset + bytes.size();
        std::optional<std::pair<std::uint64_t, std::vector<std::byte>>> tail;
        auto it = runs_.lower_bound(offset);
        // The runs are disjoint, so among those starting before `offset` only the nearest one can
        // reach past it.
        if (it != runs_.begin()) {
            auto before = std::prev(it);
            const std::uint64_t beforeEnd = before->first + before->second.size();
            if (beforeEnd > offset) {
                // The part behind the new bytes has to be copied out before the resize drops it.
                if (beforeEnd > end)
                    tail.emplace(end, std::vector<std::byte>(before->second.begin() +
                                                                 Index(end - before->first),
                                                             before->second.end()));
                before->second.resize(Index(offset - before->first));
            }
        }
        // Runs starting inside the new range are removed. Only the last of them can stick out
        // behind, and then `tail` is still empty, because a predecessor reaching past `end` would
        // leave no room for a run here.
        while (it != runs_.end() && it->first < end) {
            const std::uint64_t runEnd = it->first + it->second.size();
            if (runEnd > end)
                tail.emplace(end,
                             std::vector<std::byte>(it->second.begin() + Index(end - it->first),
                                                    it->second.end()));
            it = runs_.erase(it);
        }
        runs_[offset] = std::move(bytes);
        // Inserted last. Its start equals `end`, where no run can already begin, since the run it
        // was cut from covered that place.
        if (tail) runs_.insert(std::move(*tail));
    }

    // The runs whose bytes differ from the document's, cut to the bytes that change.
    std::expected<std::vector<Patch>, std::string> Changes(const Input& input) const {
        std::vector<Patch> changes;
        std::vector<std::byte> current;
        for (const auto& [offset, bytes] : runs_) {
            current.resize(bytes.size());
            if (!input.ReadExact(offset, current))
                return std::unexpected("the bytes at " + std::to_string(offset) +
                                       " cannot be read");
            for (std::size_t i = 0; i < bytes.size();) {
                if (bytes[i] == current[i]) {
                    ++i;
                    continue;
                }
                // Collects one stretch of differing bytes. If the document has 41 42 43 44 and the
                // run 41 00 00 44, the result is a single patch of two zero bytes at offset + 1; a
                // run equal to the document yields none.
                std::size_t j = i;
                while (j < bytes.size() && bytes[j] != current[j])
                    ++j;
                changes.push_back(
                    {offset + i, {bytes.begin() + Index(i), bytes.begin() + Index(j)}});
                i = j;
            }
        }
        return changes;
    }

  private:
    static std::ptrdiff_t Index(std::uint64_t n) { return static_cast<std::ptrdiff_t>(n); }
    std::map<std::uint64_t, std::vector<std::byte>> runs_;
};

// The directory as a tree: each reachable entry's parent storage. Entries no storage reaches
// (orphans, what a loop leaves out) have none and are never edited.
class Tree {
  public:
    // Walks the sibling and child links with an explicit stack, so a long chain of siblings cannot
    // exhaust the call stack. The reference to `file` is kept and must outlive the tree.
    explicit Tree(const CompoundFile& file) : file_(file) {
        const auto& entries = file.entries();
        parent_.assign(entries.size(), cfb::kNoEntry);
        children_.resize(entries.size());
        std::vector<bool> seen(entries.size());
        // The root is marked as visited so that a link back to it is ignored; it keeps kNoEntry as
        // its parent. Open has ensured that there is a first entry.
        seen[0] = true;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{entries[0].child, 0}};
        while (!pending.empty()) {
            const auto [at, storage] = pending.back();
            pending.pop_back();
            // Handles the "none" link, numbers outside the directory and loops alike. An entry
            // reached twice keeps its first parent.
            if (at >= entries.size() || seen[at]) continue;
            seen[at] = true;
            parent_[at] = storage;
            children_[storage].push_back(at);
            const DirEntry& e = entries[at];
            // Siblings belong to the same storage as the entry itself; only the child link of a
            // storage leads one level down.
            pending.emplace_back(e.left, storage);
            pending.emplace_back(e.right, storage);
            if (e.type == ObjectType::Storage) pending.emplace_back(e.child, at);
        }
        // Index order replaces the order of the walk. Child thus returns the lowest index among
        // equal names, and the plan's lines follow the directory.
        for (auto& list : children_)
            std::sort(list.begin(), list.end());
    }

    const std::vector<std::uint32_t>& Children(std::uint32_t storage) const {
        return children_[storage];
    }
    std::uint32_t Parent(std::uint32_t index) const { return parent_[index]; }
    std::optional<std::uint32_t> Child(std::uint32_t storage, std::u16string_view name,
                                       ObjectType type) const {
        for (const std::uint32_t i : children_[storage]) {
            const DirEntry& e = file_.entries()[i];
            if (e.type == type && e.name == name) return i;
        }
        return std::nullopt;
    }
    // The storage path with '\' between the parts, for the plan's lines.
    std::string Path(std::uint32_t index) const {
        std::string path = Utf8Name(file_.entries()[index].name);
        // Climbs to the root, whose name is left out, giving for example "Macros\VBA\dir". The
        // climb ends because a parent was visited before its children.
        for (std::uint32_t at = parent_[index]; at != 0 && at != cfb::kNoEntry; at = parent_[at])
            path = Utf8Name(file_.entries()[at].name) + "\\" + path;
        return path;
    }

  private:
    const CompoundFile& file_;
    std::vector<std::uint32_t> parent_;
    std::vector<std::vector<std::uint32_t>> children_;
};

class Planner {
  public:
    // The pattern is copied, but the file is held by reference. tree_ is built from it during
    // construction.
    Planner(const CompoundFile& file, std::string_view pattern)
        : file_(file), pattern_(pattern), tree_(file) {}

    std::expected<RemovalPlan, std::string> Plan() {
        const auto& entries = file_.entries();
        // Starts at 1 because the root is not treated as a project storage, even if it holds a
        // stream of that name.
        for (std::uint32_t i = 1; i < entries.size(); ++i) {
            if (entries[i].type != ObjectType::Storage || tree_.Parent(i) == cfb::kNoEntry)
                continue;
            if (!tree_.Child(i, kProjectStream, ObjectType::Stream)) continue;
            // Fails as soon as one project cannot be cleared; the patches collected so far are
            // dropped with the planner.
            if (auto cleared = ClearProjectStorage(i); !cleared) return Refused(cleared.error());
        }
        for (std::uint32_t i = 1; i < entries.size(); ++i) {
            if (entries[i].type != ObjectType::Stream || entries[i].name != kWordStream ||
                tree_.Parent(i) == cfb::kNoEntry)
                continue;
            if (auto edited = EditWordDocument(i); !edited) return Refused(edited.error());
        }
        auto changes = patches_.Changes(file_.input());
        if (!changes) return Refused(changes.error());
        plan_.patches = std::move(*changes);
        // Moves the plan out, so Plan can be used once per Planner.
        return std::move(plan_);
    }

  private:
    static std::unexpected<std::string> Refused(const std::string& why) {
        return std::unexpected("refused: " + why);
    }

    std::expected<void, std::string> ClearProjectStorage(std::uint32_t storage) {
        // Only streams directly in this storage are wiped. A storage inside it is handled
        // separately if it has a project stream of its own.
        for (const std::uint32_t i : tree_.Children(storage)) {
            const DirEntry& e = file_.entries()[i];
            if (e.type != ObjectType::Stream) continue;
            if (auto wiped = Wipe(i); !wiped) return wiped;
        }
        const std::uint32_t parent = tree_.Parent(storage);
        const DirEntry& holder = file_.entries()[parent];
        // Cuts just a storage named "Macros" that is not the root. A project held elsewhere has
        // its streams wiped but its parent entry left unchanged.
        if (parent != 0 && holder.type == ObjectType::Storage && holder.name == kMacrosStorage) {
            auto at = file_.WritableEntryOffset(parent);
            if (!at) return std::unexpected(at.error());
            // With no child link, a reader walking the tree finds nothing below this storage.
            patches_.Put(*at + cfb::entry::kChild, Le32(cfb::kNoEntry));
            // Two bytes because a name character is one UTF-16 unit: character 5 lies 10 bytes
            // into the name field.
            patches_.Put(*at + cfb::entry::kName + 2 * kSpoiltNameChar,
                         {std::byte{0}, std::byte{0}});
            // Remembered for EditWord97, which edits a command table only if a storage beside its
            // document was cut.
            clearedMacros_.push_back(parent);
            plan_.actions.push_back("cut " + tree_.Path(parent));
        }
        return {};
    }

    // Every block of the stream gets the fill; its entry an empty chain and size 0.
    std::expected<void, std::string> Wipe(std::uint32_t index) {
        const DirEntry& e = file_.entries()[index];
        // An empty stream has no blocks to fill, but its directory entry is still reset below.
        if (e.size > 0) {
            // Refuses when a block is shared or lies outside the file, because filling it could
            // damage other data. It also makes the subtraction below valid: each block starts
            // before the end of the file.
            auto layout = file_.WritableLayout(index);
            if (!layout) return std::unexpected(layout.error());
            const std::uint64_t fileSize = file_.input().size();
            for (const cfb::Block& b : layout->blocks) {
                // The whole block is the stream's; only its part inside the file is written.
                const std::uint64_t length =
                    std::min<std::uint64_t>(layout->blockSize, fileSize - b.offset);
                // Overwrites the slack after the stream's end as well. A 700-byte stream in
                // 512-byte sectors has 188 bytes in its second block, yet all 512 are filled. The
                // pattern starts anew in each block.
                patches_.Put(b.offset, FillPattern(static_cast<std::size_t>(length), pattern_));
            }
        }
        auto at = file_.WritableEntryOffset(index);
        if (!at) return std::unexpected(at.error());
        // The entry is detached from its blocks, while the FAT and mini FAT are left alone, so the
        // blocks stay allocated.
        patches_.Put(*at + cfb::entry::kStart, Le32(cfb::kEndOfChain));
        // Version 3 files keep only the low half of the size; the high half is left as it is.
        patches_.Put(*at + cfb::entry::kSize,
                     std::vector<std::byte>(file_.sectorSize() == 512 ? 4 : 8, std::byte{0}));
        plan_.actions.push_back("wipe " + tree_.Path(index));
        return {};
    }

    // `bytes` at `offset` of stream `layout`; the caller keeps them inside the stream.
    void PutInStream(const StreamLayout& layout, std::uint64_t offset,
                     std::span<const std::byte> bytes) {
        std::uint64_t blockStart = 0;
        // Intersects the requested range with each block in stream order. With 512-byte blocks, 20
        // bytes at offset 500 become 12 bytes at the end of the first block and 8 at the start of
        // the second, wherever the two lie in the file.
        for (const cfb::Block& b : layout.blocks) {
            const std::uint64_t blockEnd = blockStart + b.length;
            const std::uint64_t from = std::max(offset, blockStart);
            const std::uint64_t to = std::min<std::uint64_t>(offset + bytes.size(), blockEnd);
            if (from < to)
                patches_.Put(b.offset + (from - blockStart),
                             {bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to - offset)});
            blockStart = blockEnd;
        }
    }

    // The table region [offset, end) becomes the empty table followed by zeros.
    void EmptyTable(const StreamLayout& layout, std::uint64_t offset, std::uint64_t end) {
        // The region must hold at least the two bytes of the empty table, or the copy would run
        // past the buffer. EditWord6 ensures this through `fits`, EditWord97 through its length
        // test.
        std::vector<std::byte> table(static_cast<std::size_t>(end - offset), std::byte{0});
        std::copy(std::begin(kEmptyTable), std::end(kEmptyTable), table.begin());
        PutInStream(layout, offset, table);
    }

    std::expected<void, std::string> EditWordDocument(std::uint32_t index) {
        auto head = file_.Head(index, kWordFibHeadBytes);
        if (!head) return {}; // an unreadable stream holds no table that could be found
        auto fib = ReadWordFib(*head);
        // Encrypted documents and headers that ReadWordFib does not accept are left unchanged;
        // this is a success and not a refusal.
        if (!fib || fib->encrypted) return {};
        if (fib->dialect == WordDialect::Word6) return EditWord6(index, *fib, *head);
        if (fib->dialect == WordDialect::Word97) return EditWord97(index, *fib);
        return {};
    }

    // In this dialect the command table and the macro bodies lie in the WordDocument stream
    // itself, so the edits all go through one layout.
    std::expected<void, std::string> EditWord6(std::uint32_t index, const WordFib& fib,
                                               std::span<const std::byte> head) {
        if (fib.commandsLength == 0) return {};
        auto stream = file_.ReadAll(index, kMaxWordStream);
        if (!stream) return {};
        auto macros = ReadMacroList(*stream, fib.commandsOffset, fib.commandsLength);
        if (!macros || macros->empty()) return {};
        // Asked for after macros have been found, so a damaged document with nothing to remove is
        // not refused.
        auto layout = file_.WritableLayout(index);
        if (!layout) return std::unexpected(layout.error());
        const std::uint64_t size = stream->size();
        // Nothing is written into the FIB but the table's length field.
        const std::uint64_t fibEnd = std::max<std::uint64_t>(
            kWordFibHeadBytes, bytes::ByteView(head).U32le(kFcMin).value_or(0));
        for (const WordMacro& m : *macros) {
            // Added in 64 bits so that offset plus length cannot wrap, then clipped to the stream.
            const std::uint64_t end =
                std::min<std::uint64_t>(std::uint64_t{m.offset} + m.length, size);
            // Skips a macro that starts inside the FIB, starts past the end of the stream or has
            // no length.
            if (m.offset < fibEnd || m.offset >= end) continue;
            PutInStream(*layout, m.offset,
                        FillPattern(static_cast<std::size_t>(end - m.offset), pattern_));
        }
        const std::uint64_t tableEnd =
            std::min<std::uint64_t>(std::uint64_t{fib.commandsOffset} + fib.commandsLength, size);
        // The empty table is written only outside the FIB and where both its bytes fit. Otherwise
        // the table bytes are not rewritten and the length field becomes 0.
        const bool fits = fib.commandsOffset >= fibEnd &&
                          std::uint64_t{fib.commandsOffset} + kEmptyTableLength <= tableEnd;
        if (fits) EmptyTable(*layout, fib.commandsOffset, tableEnd);
        // Issued after the fills. PatchSet lets later writes win, so a macro range overlapping the
        // table cannot replace the new table or its length.
        PutInStream(*layout, fib.commandsLengthField, Le32(fits ? kEmptyTableLength : 0));
        plan_.actions.push_back("empty the command table of " + tree_.Path(index) + " (" +
                                std::to_string(macros->size()) + " macros)");
        return {};
    }

    std::expected<void, std::string> EditWord97(std::uint32_t index, const WordFib& fib) {
        const std::uint32_t storage = tree_.Parent(index);
        // The cut storage must have the same parent as this WordDocument, so that a document
        // embedded in another is not edited on account of its neighbour's macros.
        const bool hadMacros = std::ranges::any_of(
            clearedMacros_, [&](std::uint32_t m) { return tree_.Parent(m) == storage; });
        if (!hadMacros || fib.commandsLength < kEmptyTableLength) return {};
        // The FIB tells which of the two table streams is in use; the other is not touched.
        const auto table =
            tree_.Child(storage, fib.tableStream1 ? kTable1 : kTable0, ObjectType::Stream);
        if (!table) return {};
        const std::uint64_t end = std::uint64_t{fib.commandsOffset} + fib.commandsLength;
        // Ensures that Head can return the full `end` bytes, which the subspan and the first two
        // bytes taken from it below require.
        if (end > file_.entries()[*table].size || end > kMaxWordStream) return {};
        auto layout = file_.WritableLayout(*table);
        if (!layout) return std::unexpected(layout.error());
        // Word itself writes the empty table when there is nothing in it: then nothing changes.
        auto head = file_.Head(*table, static_cast<std::size_t>(end));
        if (!head) return std::unexpected(head.error());
        const auto current = std::span<const std::byte>(*head).subspan(fib.commandsOffset);
        if (std::ranges::equal(current.first(kEmptyTableLength), kEmptyTable) &&
            std::ranges::all_of(current.subspan(kEmptyTableLength),
                                [](std::byte b) { return b == std::byte{0}; }))
            return {};
        // The region keeps its length, filled up with zeros, so unlike in EditWord6 the length in
        // the FIB needs no change.
        EmptyTable(*layout, fib.commandsOffset, end);
        plan_.actions.push_back("empty the command table in " + tree_.Path(*table));
        return {};
    }

    const CompoundFile& file_;
    std::string pattern_;
    Tree tree_;
    PatchSet patches_;
    RemovalPlan plan_;
    std::vector<std::uint32_t> clearedMacros_;
};

} // namespace

// Repeats the pattern while at least one byte would remain behind it, then fills the rest with its
// first character. "ABC" over 8 bytes gives ABCABCAA, and over 6 bytes ABCAAA, since the second
// copy would end exactly at the end. An empty pattern gives zeros.
std::vector<std::byte> FillPattern(std::size_t length, std::string_view pattern) {
    std::vector<std::byte> fill(length, std::byte{0});
    if (pattern.empty()) return fill;
    const std::size_t p = pattern.size();
    std::size_t at = 0;
    for (; at + p < length; at += p)
        std::transform(pattern.begin(), pattern.end(),
                       fill.begin() + static_cast<std::ptrdiff_t>(at),
                       [](char c) { return static_cast<std::byte>(c); });
    std::fill(fill.begin() + static_cast<std::ptrdiff_t>(at), fill.end(),
              static_cast<std::byte>(pattern.front()));
    return fill;
}

// An error text begins with "refused: " and comes without patches. A document with nothing to
// remove gives a plan with no patches.
std::expected<RemovalPlan, std::string> PlanMacroRemoval(const cfb::CompoundFile& file,
                                                         std::string_view pattern) {
    return Planner(file, pattern).Plan();
}

} // namespace oxa::unp::ole2
