// The RAR reader: libarchive decodes, the family decides. Per entry: folders, links and empty
// files are passed over; an enciphered entry answers -2 without decoding (libarchive flags RAR
// 2.9-4.x ones, the family's own header read finds RAR5 ones); one declared over the item cap
// answers "too large"; every other one is decoded into the item sink, which owns buffers,
// temporary files and their removal. A damaged header or data that fails to decode answers -4
// and ends the walk. In a solid RAR5 archive libarchive decodes an entry it is asked to pass
// over; the family drains such an entry itself so that every decoded byte meets the budget.
#include "rar/rar_family.h"

#include "oxa/bytes/byte_view.h"
#include "oxa/platform/text.h"
#include "rar/archive_input.h"
#include "rar/headers.h"
#include "rar/rar_format.h"

#include <algorithm>
#include <archive_entry.h>
#include <locale.h>
#include <memory>
#include <string_view>

namespace oxa::unp {
namespace rar {
namespace {

// Decoded bytes per libarchive read, per sink write and per budget report.
constexpr std::size_t kChunkBytes = 64 * 1024;

// libarchive turns RAR's UTF-16 names into the thread's multibyte charset; under the C locale
// every non-ASCII name is lost. A UTF-8 locale for the calling thread only, while libarchive
// runs, keeps them (the process locale is left alone). The locale is loaded once per process:
// loading maps its data file and freeing unmaps it, which cost a fifth of a small archive's
// walk.
locale_t Utf8Locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

class Utf8Names {
  public:
    Utf8Names() : previous_(Utf8Locale() != locale_t{} ? uselocale(Utf8Locale()) : locale_t{}) {}
    ~Utf8Names() {
        if (previous_ != locale_t{}) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    locale_t previous_;
};

// Bytes that are not valid UTF-8 come back from the conversion as escapes U+DC80..U+DCFF.
bool ValidUtf8(std::string_view bytes) {
    const std::u16string wide = platform::Utf8ToUtf16(bytes);
    return std::none_of(wide.begin(), wide.end(),
                        [](char16_t c) { return c >= 0xdc80 && c <= 0xdcff; });
}

// The item name as libarchive hands it: RAR5 names, RAR 2.9-4.x Unicode names and 8-bit names
// from Unix-like hosts as UTF-8 (bytes that are not UTF-8 kept as escapes); an 8-bit name from
// a DOS or Windows host in the OEM code page. When the family's own header read missed the
// entry, an 8-bit name that is valid UTF-8 is taken as UTF-8. Separators are backslashes.
std::u16string ItemName(archive_entry* entry, Version version,
                        const std::optional<FileFacts>& facts) {
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return {};
    const std::string_view bytes(raw);
    const bool eightBit = version == Version::Rar4 && (facts ? facts->oemName : !ValidUtf8(bytes));
    std::u16string name = eightBit ? platform::CodePageToUtf16(bytes, platform::CodePage::Oem)
                                   : platform::Utf8ToUtf16(bytes);
    for (char16_t& c : name) {
        if (c == u'/') c = u'\\';
    }
    return name;
}

std::string Slashed(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The family's own reading of the entry libarchive has just read, when it is the same entry:
// same size and, where the stored name is the one libarchive hands on, the same name.
std::optional<FileFacts> FactsFor(archive_entry* entry, std::optional<FileFacts> facts) {
    if (!facts) return std::nullopt;
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0 || static_cast<std::uint64_t>(size) != facts->unpackedSize) return std::nullopt;
    const char* raw = archive_entry_pathname(entry);
    if (!facts->unicodeName && (raw == nullptr || Slashed(raw) != Slashed(facts->name)))
        return std::nullopt;
    return facts;
}

class RarArchive final : public Container {
  public:
    RarArchive(const OpenRequest& request, std::optional<ArchiveStart> start)
        : input_(request.input), sink_(request.sink), limits_(request.limits),
          budget_(limits_, input_.size()), start_(start), source_(input_, budget_) {}

    bool Open() {
        const Utf8Names names;
        source_.Rewind();
        reader_ = OpenRarReader(input_, source_);
        finished_ = false;
        pending_ = false;
        refusalReported_ = false;
        return reader_ != nullptr;
    }

    ItemResult Item(int32_t index) override {
        if (index == 0 && started_) {
            budget_ = Budget(limits_, input_.size());
            if (!Open()) return Finish(OXA_UNP_BAD_HANDLE, {}, "the archive no longer opens");
        }
        started_ = true;
        if (refusalReported_) return EndOfItems(budget_.why());
        if (finished_) return ItemResult::Code(OXA_UNP_END);
        const Utf8Names names;
        for (;;) {
            if (!budget_.ok() || !PassOverRest()) return Refused();
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader_.get(), &entry);
            if (!budget_.ok()) return Refused();
            if (status == ARCHIVE_EOF) return Finish(OXA_UNP_END, {}, {});
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                // A broken header: nothing after it can be found.
                return Finish(OXA_UNP_BAD_HANDLE, {}, LibraryError("header"));
            }
            const bool regular = archive_entry_filetype(entry) == AE_IFREG;
            const bool sized = archive_entry_size_is_set(entry) != 0;
            const la_int64_t size = archive_entry_size(entry);
            pending_ = regular && (!sized || size > 0);
            if (!pending_) continue; // folders, links, empty files
            const auto facts =
                start_ ? FactsFor(entry,
                                  NextFileHeader(input_, *start_,
                                                 static_cast<std::uint64_t>(
                                                     archive_read_header_position(reader_.get())),
                                                 budget_))
                       : std::nullopt;
            std::u16string name = ItemName(entry, Format(), facts);
            if (!budget_.TakeItem()) return Refused(std::move(name));
            const std::optional<std::uint64_t> declared =
                sized ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(size))
                      : std::nullopt;
            const bool enciphered =
                archive_entry_is_data_encrypted(entry) != 0 || (facts && facts->enciphered);
            return Deliver(index, std::move(name), declared, enciphered);
        }
    }

  private:
    Version Format() const {
        return archive_format(reader_.get()) == ARCHIVE_FORMAT_RAR_V5 ? Version::Rar5
                                                                      : Version::Rar4;
    }

    ItemResult Deliver(int32_t index, std::u16string name, std::optional<std::uint64_t> declared,
                       bool enciphered) {
        if (enciphered) {
            // Not decoded; in a solid archive the entries after it cannot be decoded either.
            return Diagnosed(OXA_UNP_ENCIPHERED, std::move(name), "the item is enciphered");
        }
        ItemSink sink(sink_, index, declared, &budget_);
        if (!sink.Open()) return Diagnosed(sink.Finish(std::move(name)), SinkWhy(sink));
        for (;;) {
            const la_ssize_t got = archive_read_data(reader_.get(), Chunk().data(), Chunk().size());
            if (got == 0) {
                pending_ = false;
                break;
            }
            if (got < 0) {
                pending_ = false;
                if (!budget_.ok()) return Refused(std::move(name));
                sink.Decide(OXA_UNP_BAD_HANDLE);
                return Finish(sink.Finish(std::move(name)), LibraryError("data"));
            }
            if (!sink.Write(Chunk().first(static_cast<std::size_t>(got)))) {
                if (!budget_.ok()) {
                    refusalReported_ = true; // this item says why; the walk ends after it
                    return Diagnosed(sink.Finish(std::move(name)), budget_.why());
                }
                return Diagnosed(sink.Finish(std::move(name)), SinkWhy(sink));
            }
        }
        if (declared && sink.written() != *declared) {
            sink.Decide(OXA_UNP_BAD_HANDLE);
            return Finish(sink.Finish(std::move(name)),
                          "data ends after " + std::to_string(sink.written()) + " of " +
                              std::to_string(*declared) + " bytes");
        }
        return sink.Finish(std::move(name));
    }

    // libarchive decodes a solid RAR5 entry to pass over it; the family does that itself, so
    // that the bytes meet the budget. Other archives are passed over by seeking. False when
    // the budget refused.
    bool PassOverRest() {
        if (!pending_ || Format() != Version::Rar5 || (start_ && !start_->solid)) return true;
        while (pending_) {
            const la_ssize_t got = archive_read_data(reader_.get(), Chunk().data(), Chunk().size());
            if (got <= 0)
                pending_ = false; // the end, or data the next header read will judge
            else if (!budget_.Produce(static_cast<std::uint64_t>(got)))
                return false;
        }
        return budget_.ok();
    }

    static std::string SinkWhy(const ItemSink& sink) {
        switch (sink.code()) {
        case OXA_UNP_TOO_LARGE:
            return "the item is larger than the item-size cap";
        case OXA_UNP_DATA_ERROR:
            return "the item runs past its declared size";
        default:
            return "the item's temporary file could not be created or written";
        }
    }

    std::string LibraryError(std::string_view what) const {
        const char* text = archive_error_string(reader_.get());
        return std::string(what) + ": " + (text != nullptr ? text : "libarchive failed");
    }

    // The walk ends after this answer.
    ItemResult Finish(ItemResult result, std::string why) {
        finished_ = true;
        return Diagnosed(std::move(result), std::move(why));
    }
    ItemResult Finish(int32_t code, std::u16string name, std::string why) {
        return Finish(ItemResult::Code(code, std::move(name)), std::move(why));
    }

    // A refusal of the budget is answered once as an item not delivered, so that the caller
    // sees why; the walk ends after it.
    ItemResult Refused(std::u16string name = {}) {
        if (refusalReported_) return EndOfItems(budget_.why());
        refusalReported_ = true;
        return Diagnosed(OXA_UNP_NOT_DELIVERED, std::move(name), budget_.why());
    }

    Input input_;
    SinkSettings sink_;
    BudgetLimits limits_;
    Budget budget_;
    std::optional<ArchiveStart> start_;
    ArchiveSource source_;
    ArchivePtr reader_;
    // Made at the first data read: most archives that fail, fail before any. Not cleared:
    // libarchive writes what is read back.
    std::span<std::byte> Chunk() {
        if (!chunk_) chunk_ = std::make_unique_for_overwrite<std::byte[]>(kChunkBytes);
        return {chunk_.get(), kChunkBytes};
    }

    std::unique_ptr<std::byte[]> chunk_;
    bool started_ = false;
    bool finished_ = false;
    bool pending_ = false; // the current entry has data not read yet
    bool refusalReported_ = false;
};

} // namespace
} // namespace rar

bool SniffRar(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    return view.Matches(0, rar::kRar4Marker) || view.Matches(0, rar::kRar5Marker);
}

std::unique_ptr<Container> OpenRar(const OpenRequest& request) {
    // The family's own reading of the start only tells it how to pass over entries; an
    // archive libarchive opens without it is drained like a solid one.
    auto archive = std::make_unique<rar::RarArchive>(request, rar::LocateArchive(request.input));
    if (!archive->Open()) return nullptr;
    return archive;
}

} // namespace oxa::unp
