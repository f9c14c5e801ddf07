/*
 * Presents a ZIP archive, or a single gzip stream, as a container whose items are handed out one
 * after another. Opening locates the central directory or parses the gzip header; each item
 * request then advances to the next entry with content and copies its data through a sink. The
 * sink and the copy loop share one budget, which can end an item early. Failures become result
 * codes on the item, so the caller can go on asking.
 */
#include "zip/zip_family.h"

#include "oxa/bytes/byte_view.h"
#include "zip/directory.h"
#include "zip/entry_copy.h"
#include "zip/names.h"
#include "zip/zip_format.h"
#include "zip/zip_limits.h"

#include <algorithm>

namespace oxa::unp {
namespace zip {
namespace {

// The family's code for an entry that could not be copied. Per-entry refusals let the walk
// go on: a wrong password, damaged data, an unreadable or unsupported entry refuse only that
// entry. An entry that could not be read, had no memory or was stopped is not delivered: it
// was not scanned, and says so.
int32_t CodeFor(Fault fault) {
    switch (fault) {
    case Fault::Enciphered:
    case Fault::DataError:
    case Fault::Damaged:
        return OXA_UNP_ENCIPHERED;
    case Fault::Unsupported:
        return OXA_UNP_UNSUPPORTED;
    case Fault::NotZip:
    case Fault::ReadError:
    case Fault::NoMemory:
    case Fault::Stopped:
        return OXA_UNP_NOT_DELIVERED;
    }
    // Catches a value outside the enumerators, which then counts as not scanned.
    return OXA_UNP_NOT_DELIVERED;
}

ItemResult Refused(int32_t code, std::u16string name, std::string diagnostic) {
    ItemResult item = ItemResult::Code(code, std::move(name));
    item.diagnostic = std::move(diagnostic);
    return item;
}

class Archive final : public Container {
  public:
    // `whole` is the file or image from its first byte (central-directory offsets count from
    // there, stub included); `fromStart` begins at the caller's start offset (a gzip stream).
    Archive(const OpenRequest& request, Input whole)
        : whole_(std::move(whole)), fromStart_(request.input), password_(request.password),
          sink_(request.sink), limits_(request.limits), budget_(limits_, whole_.size()) {}

    // On success exactly one of walker_ and gzip_ is set, and Item relies on that to choose its
    // path. Call it before the first Item.
    bool Open() {
        auto layout = LocateCentralDirectory(whole_);
        if (layout) {
            layout_ = *layout;
            walker_.emplace(whole_, *layout_);
            return true;
        }
        // Only the NotZip fault leads on to the gzip attempt; any other fault ends the open.
        if (layout.error().fault != Fault::NotZip) return false;
        auto member = ParseGzipStream(fromStart_);
        if (!member) return false;
        gzip_ = std::move(*member);
        return true;
    }

    // The index is compared with 0 only, to start over; any other value just yields the next entry
    // of the walk, so items have to be requested in order. The number passed to the sink is the
    // entry's own, which can run ahead of the index because empty entries are skipped.
    ItemResult Item(int32_t index) override {
        if (index == 0) Rewind();
        if (gzip_) return GzipItem();
        while (true) {
            auto next = walker_->Next();
            if (!next) return Refused(OXA_UNP_BAD_HANDLE, {}, next.error().message);
            // Two levels: a failed result was a directory error, while a good result holding
            // nothing is the end of the directory.
            if (!*next) return ItemResult::Code(OXA_UNP_END);
            const Entry& entry = **next;
            // Charged before the empty-entry test, so folders and empty files use up the item
            // allowance too.
            if (!budget_.TakeItem())
                return Refused(OXA_UNP_NOT_DELIVERED, Name(entry), budget_.why());
            if (entry.uncompressedSize == 0) continue; // folders and empty files
            auto data = EntryDataOffset(whole_, *layout_, entry);
            if (!data)
                return Refused(CodeFor(data.error().fault), Name(entry), data.error().message);
            return Deliver(whole_, entry, *data);
        }
    }

  private:
    // A new pass gets a fresh walker and a full budget. layout_ is kept, so the central directory
    // need not be located again.
    void Rewind() {
        if (walker_) walker_.emplace(whole_, *layout_);
        gzipDone_ = false;
        budget_ = Budget(limits_, whole_.size());
    }

    ItemResult GzipItem() {
        if (gzipDone_ || gzip_->entry.uncompressedSize == 0) return ItemResult::Code(OXA_UNP_END);
        // Set before the delivery, so a refused or failed stream is still followed by the end
        // code.
        gzipDone_ = true;
        if (!budget_.TakeItem())
            return Refused(OXA_UNP_NOT_DELIVERED, Name(gzip_->entry), budget_.why());
        return Deliver(fromStart_, gzip_->entry, gzip_->dataStart);
    }

    static std::u16string Name(const Entry& entry) {
        return DisplayName(CleanName(entry.rawName), entry.utf8Name());
    }

    ItemResult Deliver(const Input& source, const Entry& entry, std::uint64_t dataOffset) {
        if ((entry.header.flags & kFlagStrongEncryption) != 0) {
            return Refused(OXA_UNP_UNSUPPORTED, Name(entry), "strong encryption");
        }
        // Clamped before narrowing: entry 3,000,000,000 is passed as 2,147,483,647 and not as a
        // negative number.
        const auto index = static_cast<int32_t>(std::min<std::uint64_t>(entry.index, INT32_MAX));
        ItemSink sink(sink_, index, entry.uncompressedSize, &budget_);
        if (!sink.Open()) return sink.Finish(Name(entry));
        const EntryPlan plan{
            entry.header.method, entry.encrypted(),    EncryptionCheckByte(entry.header),
            dataOffset,          entry.compressedSize, entry.uncompressedSize};
        const CopyOutcome outcome = CopyEntry(
            source, plan, password_,
            [&](std::span<const std::byte> chunk) { return sink.Write(chunk); },
            [&](std::uint64_t) { return budget_.Poll(); });
        // Tested before the copy's own failure, so an item the sink has already settled keeps the
        // sink's result. If the budget ran out, its reason becomes the diagnostic.
        if (sink.decided()) {
            ItemResult item = sink.Finish(Name(entry));
            if (!budget_.ok()) item.diagnostic = budget_.why();
            return item;
        }
        if (outcome.failure) {
            ItemResult item = sink.Finish(Name(entry), CodeFor(outcome.failure->fault));
            item.diagnostic = outcome.failure->message;
            return item;
        }
        // Complete, or short: what was produced is delivered (nothing produced: skipped).
        return sink.Finish(Name(entry));
    }

    // whole_ and limits_ must stay declared ahead of budget_, whose initialiser reads both;
    // members are built in declaration order.
    Input whole_;
    Input fromStart_;
    std::optional<std::string> password_;
    SinkSettings sink_;
    BudgetLimits limits_;
    Budget budget_;
    std::optional<ArchiveLayout> layout_;
    std::optional<CentralDirectoryWalker> walker_;
    std::optional<GzipMember> gzip_;
    bool gzipDone_ = false;
};

} // namespace
} // namespace zip

bool SniffZip(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    const auto first = view.U32le(0);
    if (!first) return false;
    if (*first == zip::kLocalHeaderSignature || *first == zip::kEndOfCentralDirSignature)
        return true;
    // When the second read yields no value the comparison is false, so a split marker alone is not
    // accepted.
    return *first == zip::kSpanningMarker && view.U32le(4) == zip::kLocalHeaderSignature;
}

std::unique_ptr<Container> OpenZip(const OpenRequest& request) {
    auto archive = std::make_unique<zip::Archive>(request, request.input.Whole());
    // Null tells the caller that neither layout could be opened; no reason is passed on.
    if (!archive->Open()) return nullptr;
    return archive;
}

} // namespace oxa::unp
