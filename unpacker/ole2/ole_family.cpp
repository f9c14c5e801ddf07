// The OLE family over a CompoundFile.
//
// Item 0 is the document's macro text (macro_text.h), delivered in memory only and marked in
// the caller's temporary path: U+0002 for VBA source, U+0001 for Word 6/95 macros; skipped
// when there is none, not delivered when no item buffer is granted, a data error when macros
// are there but none could be read. The walk starts again at the root after it. Items from 1 walk
// the directory tree from the root: an entry when it is reached, then its child subtree, then its
// right sibling's, then its left sibling's. Every entry is visited once, so links that loop
// or cross end. A stream whose first bytes are "MZ" (an executable) or "MSCF" (a cabinet) is
// delivered under its storage path ("T\S\x.exe"); other streams are passed over. An embedded
// executable that cannot be read (broken chain) is answered data error, never passed over.
#include "ole2/ole_family.h"

#include "core/limits.h"
#include "ole2/compound_file.h"
#include "ole2/macro_text.h"
#include "oxa/bytes/byte_view.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace oxa::unp {
namespace {

using cfb::CompoundFile;
using cfb::DirEntry;
using cfb::ObjectType;

constexpr char16_t kPathSeparator = u'\\';
constexpr std::u16string_view kMacroItemName = u"MACROS";
constexpr char16_t kVbaSourceMark = u'\u0002';
constexpr char16_t kWordMacroMark = u'\u0001';
// The longest first bytes that decide whether a stream is delivered.
constexpr std::size_t kHeadBytes = 4;

bool IsEmbeddedPayload(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    return view.Matches(0, "MZ") || view.Matches(0, "MSCF");
}

class OleDocument final : public Container {
  public:
    OleDocument(const OpenRequest& request, CompoundFile file)
        : file_(std::move(file)), sink_(request.sink),
          budget_(request.limits, request.input.size()) {
        ResetWalk();
    }

    ItemResult Item(int32_t index) override {
        if (index == 0) {
            ItemResult macros = MacroItem();
            ResetWalk();
            return macros;
        }
        return NextTreeItem(index);
    }

  private:
    struct Pending {
        std::uint32_t entry;
        std::shared_ptr<const std::u16string> parent; // the storage path, "" at the top
        std::uint32_t depth;
    };

    ItemResult MacroItem() {
        std::u16string name(kMacroItemName);
        const std::size_t cap =
            sink_.maxItemSize == 0 ? kMaxMacroText
                                   : static_cast<std::size_t>(
                                         std::min<std::uint64_t>(kMaxMacroText, sink_.maxItemSize));
        auto macros = ole2::ExtractMacros(file_, budget_, cap);
        if (!macros) return Refused(std::move(name));
        std::string faults;
        for (const std::string& f : macros->faults)
            faults += "; " + f;
        const std::string& text = macros->text;
        if (text.empty()) {
            if (macros->macrosFound)
                return Diagnosed(ItemResult::Code(OXA_UNP_DATA_ERROR, std::move(name)),
                                 "macros found, none could be read" + faults);
            return Diagnosed(ItemResult::Code(OXA_UNP_SKIPPED, std::move(name)),
                             "no macro text" + faults);
        }
        // One zero byte after the text, not counted in its size.
        ItemBuffer buffer = ItemBuffer::Allocate(sink_.ctx, text.size() + 1);
        if (!buffer)
            return Diagnosed(ItemResult::Code(OXA_UNP_NOT_DELIVERED, std::move(name)),
                             "no memory for the macro text (" + std::to_string(text.size()) +
                                 " bytes)");
        std::memcpy(buffer.data(), text.data(), text.size());
        buffer.data()[text.size()] = std::byte{0};
        buffer.Truncate(text.size());
        ItemResult item = ItemResult::Code(OXA_UNP_ITEM, std::move(name));
        item.buffer = std::move(buffer);
        item.pathMark =
            macros->kind == ole2::MacroKind::VbaSource ? kVbaSourceMark : kWordMacroMark;
        return item;
    }

    void ResetWalk() {
        stack_.clear();
        visited_.assign(file_.entries().size(), false);
        visited_[0] = true;
        const DirEntry& root = file_.entries().front();
        stack_.push_back({root.child, std::make_shared<const std::u16string>(), 1});
    }

    ItemResult NextTreeItem(int32_t index) {
        while (!stack_.empty()) {
            if (!budget_.ok() || !budget_.Poll()) return Refused();
            const Pending at = stack_.back();
            stack_.pop_back();
            if (at.entry >= visited_.size() || visited_[at.entry]) continue;
            visited_[at.entry] = true;
            const DirEntry& e = file_.entries()[at.entry];
            stack_.push_back({e.left, at.parent, at.depth});
            stack_.push_back({e.right, at.parent, at.depth});
            std::u16string path = *at.parent;
            if (!path.empty()) path.push_back(kPathSeparator);
            path += e.name;
            if (e.type == ObjectType::Storage && e.child != cfb::kNoEntry) {
                if (!budget_.EnterDepth(at.depth)) return Refused(std::move(path));
                stack_.push_back(
                    {e.child, std::make_shared<const std::u16string>(path), at.depth + 1});
                continue;
            }
            if (e.type != ObjectType::Stream || e.size == 0) continue;
            if (auto item = Visit(index, at.entry, std::move(path))) return std::move(*item);
        }
        return ItemResult::Code(OXA_UNP_END);
    }

    // The stream's item, or nothing when it is not an embedded executable or cabinet.
    std::optional<ItemResult> Visit(int32_t index, std::uint32_t entry, std::u16string name) {
        const auto head = file_.Head(entry, kHeadBytes);
        if (!head)
            return Diagnosed(ItemResult::Code(OXA_UNP_DATA_ERROR, std::move(name)), head.error());
        if (!IsEmbeddedPayload(*head)) return std::nullopt;
        if (!budget_.TakeItem()) return Refused(std::move(name));
        const std::uint64_t size = file_.entries()[entry].size;
        ItemSink sink(sink_, index, size, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        auto layout = file_.Layout(entry);
        if (!layout) {
            sink.Decide(OXA_UNP_DATA_ERROR);
            return Diagnosed(sink.Finish(std::move(name)), layout.error());
        }
        auto read =
            file_.Read(*layout, [&](std::span<const std::byte> part) { return sink.Write(part); });
        if (!read) {
            sink.Decide(OXA_UNP_DATA_ERROR);
            return Diagnosed(sink.Finish(std::move(name)), read.error());
        }
        if (!budget_.ok()) {
            refusalReported_ = true;
            return Diagnosed(sink.Finish(std::move(name)), budget_.why());
        }
        return sink.Finish(std::move(name));
    }

    // A refusal of the budget is answered once as an item not delivered, so that the caller
    // sees why; the walk ends after it.
    ItemResult Refused(std::u16string name = {}) {
        if (refusalReported_) {
            ItemResult end = ItemResult::Code(OXA_UNP_END);
            end.diagnostic = budget_.why();
            return end;
        }
        refusalReported_ = true;
        return Diagnosed(ItemResult::Code(OXA_UNP_NOT_DELIVERED, std::move(name)), budget_.why());
    }

    CompoundFile file_;
    SinkSettings sink_;
    Budget budget_;
    std::vector<Pending> stack_;
    std::vector<bool> visited_;
    bool refusalReported_ = false;
};

} // namespace

bool SniffOle(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    return view.Matches(0, cfb::kSignature.substr(0, cfb::kSignatureCompared)) ||
           view.Matches(0, cfb::kOldSignature);
}

std::unique_ptr<Container> OpenOle(const OpenRequest& request) {
    auto file = CompoundFile::Open(request.input);
    if (!file) return nullptr;
    return std::make_unique<OleDocument>(request, std::move(*file));
}

} // namespace oxa::unp
