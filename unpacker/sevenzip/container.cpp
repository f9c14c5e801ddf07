#include "sevenzip/container.h"

#include "core/input.h"
#include "core/limits.h"
#include "oxa/bytes/cursor.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"
#include "sevenzip/callbacks.h"
#include "sevenzip/cpio_names.h"
#include "sevenzip/gzip_inflate.h"
#include "sevenzip/in_streams.h"
#include "sevenzip/library.h"
#include "sevenzip/limits.h"
#include "sevenzip/lzma_alone.h"
#include "sevenzip/lzma_header.h"
#include "sevenzip/pipeline.h"
#include "sevenzip/wide_text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace oxa::unp {
namespace sevenzip {
namespace {

struct ItemInfo {
    std::u16string name;
    bool isDir = false;
    bool encrypted = false;
    std::optional<uint64_t> size;
    std::optional<uint32_t> block;
};

// Releases the handler's reference on destruction, after closing the archive.
struct ArchiveRef {
    IInArchive* archive = nullptr;
    ArchiveRef() = default;
    ArchiveRef(const ArchiveRef&) = delete;
    ArchiveRef& operator=(const ArchiveRef&) = delete;
    ~ArchiveRef() {
        if (archive != nullptr) {
            archive->Close();
            archive->Release();
        }
    }
};

class Archive final : public Container {
  public:
    Archive(const Library& library, const OpenRequest& request, const SevenZipOptions& options)
        : library_(library), options_(options),
          password_(library, request.password
                                 ? std::optional(ToWide(platform::Utf8ToUtf16(*request.password)))
                                 : std::nullopt),
          settings_(request.sink), budget_(request.limits, request.input.size()),
          input_(request.input) {}

    ~Archive() override {
        pipeline_.reset(); // stops decoding; removes unclaimed temporary files and buffers
        handler_.reset();
    }

    bool Open(std::unique_ptr<InStream> stream, std::string_view extension);
    ItemResult Item(int32_t index) override;

  private:
    bool TryOpen(const Format& format, uint64_t search);
    bool ListGzip(const Format& format);
    bool OpenHandler(const Format& format, uint64_t search);
    bool OpenInView(const Format& format, std::vector<StreamPiece> view);
    bool OpenWithFieldCut();
    bool ReadItems();
    ItemResult ArchiveItem(uint32_t i);
    std::optional<int32_t> SkipWithoutDecoding(const ItemInfo& item) const;
    std::vector<uint32_t> Plan(uint32_t first) const;
    Entry Describe(uint32_t i) const;
    std::optional<Entry> Decoded(uint32_t i);
    Pipeline::Extraction Extraction();
    ItemResult Hand(Entry& entry);

    const Library& library_;
    SevenZipOptions options_;
    PasswordSource password_;
    SinkSettings settings_;
    Budget budget_;
    std::unique_ptr<InStream> stream_; // must outlive the handler
    Input input_;
    // Items whose stored names are partly left out of what the handler sees, in order.
    std::vector<uint32_t> cutNames_;
    std::unique_ptr<ArchiveRef> handler_;
    const Format* format_ = nullptr;
    std::vector<ItemInfo> items_;
    // The length a gzip stream states in its trailer, when its one item is to start in memory.
    std::optional<uint64_t> statedLength_;
    uint32_t count_ = 0;
    std::unique_ptr<Pipeline> pipeline_; // after everything it uses
    // The failure of a damaged item, answered on the call after its bytes; each such report
    // takes a call of its own, so call indices run ahead of archive indices by `reports_`.
    std::optional<ItemResult> report_;
    uint32_t reports_ = 0;
};

std::optional<std::u16string> StringProperty(const Library& library, IInArchive& archive,
                                             uint32_t index, PROPID id, NameText form) {
    Property value(library);
    if (archive.GetProperty(index, id, value.get()) != S_OK) return std::nullopt;
    if ((*value).vt == VT_EMPTY) return std::u16string();
    if ((*value).vt != VT_BSTR || (*value).bstr == nullptr) return std::nullopt;
    return NameToUtf16((*value).bstr, form);
}

std::optional<uint64_t> NumberProperty(const Library& library, IInArchive& archive, uint32_t index,
                                       PROPID id) {
    Property value(library);
    if (archive.GetProperty(index, id, value.get()) != S_OK) return std::nullopt;
    switch ((*value).vt) {
    case VT_UI1:
        return (*value).u8;
    case VT_UI2:
        return (*value).u16;
    case VT_UI4:
    case VT_UINT:
        return (*value).u32;
    case VT_UI8:
        return (*value).u64;
    default:
        return std::nullopt;
    }
}

bool BoolProperty(const Library& library, IInArchive& archive, uint32_t index, PROPID id) {
    Property value(library);
    if (archive.GetProperty(index, id, value.get()) != S_OK) return false;
    return (*value).vt == VT_BOOL && (*value).boolValue != 0;
}

bool HasExtension(const Format& format, std::string_view extension) {
    if (extension.empty()) return false;
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view list = format.extensions;
    while (!list.empty()) {
        const auto blank = list.find(' ');
        if (list.substr(0, blank) == lower) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

// Whether the input starts with what the format's handler requires there.
bool HasMagic(const Input& input, const Format& format) {
    if (format.magic.empty()) return true;
    std::array<std::byte, kLongestMagic> head{};
    const auto start = std::span(head).first(format.magic.size());
    return input.ReadExact(0, start) && bytes::ByteView(start).Matches(0, format.magic);
}

// The first header of a gzip stream: its name and comment as stored (empty when absent) and
// where each begins; or that the stream is not gzip (another method, reserved flags), or that
// `head` ends inside the header (a name or comment without its end among them).
struct GzipHeader {
    enum class Answer : uint8_t { Whole, NotGzip, Short } answer = Answer::NotGzip;
    std::string_view name;
    std::string_view comment;
    uint64_t nameAt = 0;
    uint64_t commentAt = 0;
};
GzipHeader ReadGzipHeader(bytes::ByteView head) {
    constexpr uint8_t kHeaderCheck = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
    constexpr uint8_t kReserved = 0xE0;
    GzipHeader header;
    bytes::Cursor c(head);
    if (!c.Expect("\x1F\x8B\x08", "gzip magic")) {
        if (head.size() < 3) header.answer = GzipHeader::Answer::Short;
        return header;
    }
    const uint8_t flags = c.U8("flags");
    if (c.ok() && (flags & kReserved) != 0) return header;
    c.Skip(6, "time, extra flags, system");
    if ((flags & kExtra) != 0) c.Skip(c.U16le("extra length"), "extra field");
    if ((flags & kName) != 0) {
        header.nameAt = c.position();
        header.name = c.ZeroTerminated(kNameSearchBytes, "name");
    }
    if ((flags & kComment) != 0) {
        header.commentAt = c.position();
        header.comment = c.ZeroTerminated(kNameSearchBytes, "comment");
    }
    if ((flags & kHeaderCheck) != 0) c.Skip(2, "header check value");
    header.answer = c.ok() ? GzipHeader::Answer::Whole : GzipHeader::Answer::Short;
    return header;
}

// A gzip stream decoded here is listed here too, as the handler lists it (the stored name,
// its bytes read as every name of the family; none when absent): the handler sets up its
// decoder, a megabyte of input buffer, only to read the first header. Most headers are a few
// bytes; names and comments are looked for as far as kNameSearchBytes.
bool Archive::ListGzip(const Format& format) {
    constexpr uint64_t kMostHeaders = 4096;
    InputWindow window(input_);
    for (const uint64_t want : {kMostHeaders, kNameSearchBytes}) {
        const uint64_t length = std::min(want, input_.size());
        const auto head = window.Peek(length);
        if (!head) return false;
        const GzipHeader header = ReadGzipHeader(bytes::ByteView(*head));
        if (header.answer == GzipHeader::Answer::NotGzip) return false;
        if (header.answer == GzipHeader::Answer::Whole) {
            // A name longer than the handler takes is cut, as when the handler lists it.
            const bool cut = header.name.size() > kLongestGzipName;
            ItemInfo item;
            item.name =
                platform::Utf8ToUtf16(cut ? header.name.substr(0, kCutNameBytes) : header.name);
            if (cut) item.name += kCutNameMark;
            items_.push_back(std::move(item));
            count_ = 1;
            format_ = &format;
            return true;
        }
        if (length == input_.size()) return false;
    }
    return false;
}

bool Archive::TryOpen(const Format& format, uint64_t search) {
    if (!HasMagic(input_, format)) return false;
    if (format.name == "gzip" && options_.gzip == GzipDecoder::Isal) return ListGzip(format);
    if (format.name == "lzma") {
        if (auto cut = LzmaWithDictionaryCut(input_, settings_.maxItemSize))
            return OpenInView(format, std::move(*cut));
    }
    return OpenHandler(format, search);
}

// Opens with the handler seeing `view` of the input; the stream is as before when it fails.
bool Archive::OpenInView(const Format& format, std::vector<StreamPiece> view) {
    auto shown = std::make_unique<InStream>(input_);
    shown->Show(std::move(view));
    auto before = std::exchange(stream_, std::move(shown));
    if (OpenHandler(format, 0)) return true;
    stream_ = std::move(before);
    return false;
}

// Left to itself the library decodes LZMA2 on one thread per core, each with a block buffer
// of several times the dictionary (about 130 MB for a solid archive of -mx=5). One thread keeps
// a walk's memory bounded whatever the archive; scans of several objects run side by side.
void DecodeOnOneThread(IInArchive& archive) {
    ISetProperties* properties = nullptr;
    if (archive.QueryInterface(kISetProperties, reinterpret_cast<void**>(&properties)) != S_OK ||
        properties == nullptr)
        return;
    const wchar_t* const names[] = {L"mt"};
    PropVariant threads;
    threads.vt = VT_UI4;
    threads.u32 = 1;
    (void)properties->SetProperties(names, &threads, 1); // handlers without threads refuse it
    properties->Release();
}

bool Archive::OpenHandler(const Format& format, uint64_t search) {
    auto handler = std::make_unique<ArchiveRef>();
    if (library_.CreateArchive(format, &handler->archive) != S_OK || !handler->archive)
        return false;
    DecodeOnOneThread(*handler->archive);
    uint64_t ignored = 0;
    if (stream_->Seek(0, kSeekSet, &ignored) != S_OK) return false;
    OpenCallback callback(password_);
    if (handler->archive->Open(stream_.get(), &search, &callback) != S_OK) {
        handler->archive->Release();
        handler->archive = nullptr;
        return false;
    }
    handler_ = std::move(handler);
    format_ = &format;
    return true;
}

// The bytes of the first gzip member's stored name and comment past kCutNameBytes, where they
// are longer than the library takes, in order; empty otherwise. `name` says the name is cut.
struct ByteRange {
    uint64_t at = 0;
    uint64_t length = 0;
};
struct GzipFieldCuts {
    std::vector<ByteRange> ranges;
    bool name = false;
};
GzipFieldCuts OverlongGzipFields(const Input& input) {
    GzipFieldCuts cuts;
    InputWindow window(input);
    const auto head = window.Peek(std::min<uint64_t>(kNameSearchBytes, input.size()));
    if (!head) return cuts;
    const GzipHeader header = ReadGzipHeader(bytes::ByteView(*head));
    if (header.answer != GzipHeader::Answer::Whole) return cuts;
    const auto cutField = [&](std::string_view text, uint64_t at, uint64_t longest) {
        if (text.size() <= longest) return false;
        cuts.ranges.push_back({at + kCutNameBytes, text.size() - kCutNameBytes});
        return true;
    };
    cuts.name = cutField(header.name, header.nameAt, kLongestGzipName);
    cutField(header.comment, header.commentAt, kLongestGzipComment);
    return cuts;
}

// The last member's length modulo 2^32, as its trailer states it (the input's last four bytes);
// nothing vouches for it.
std::optional<uint64_t> GzipStatedLength(const Input& input) {
    constexpr uint64_t kTrailer = 8; // CRC-32, then the length
    if (input.size() < kTrailer) return std::nullopt;
    std::array<std::byte, 4> length{};
    if (!input.ReadExact(input.size() - length.size(), length)) return std::nullopt;
    bytes::Cursor c{bytes::ByteView::Of(length.data(), length.size())};
    return c.U32le("stated length");
}

bool Archive::OpenWithFieldCut() {
    if (options_.gzip == GzipDecoder::Isal) return false; // listed here, fields and all
    const GzipFieldCuts cuts = OverlongGzipFields(input_);
    if (cuts.ranges.empty()) return false;
    std::vector<StreamPiece> view;
    uint64_t from = 0;
    for (const ByteRange& range : cuts.ranges) {
        view.push_back({from, range.at - from, {}});
        from = range.at + range.length;
    }
    view.push_back({from, input_.size() - from, {}});
    stream_->Show(std::move(view));
    for (const Format& format : Formats()) {
        if (format.name != "gzip") continue;
        if (!TryOpen(format, 0)) return false;
        if (cuts.name) cutNames_ = {0};
        return ReadItems();
    }
    return false;
}

bool Archive::Open(std::unique_ptr<InStream> stream, std::string_view extension) {
    stream_ = std::move(stream);
    if (auto cut = CutOverlongCpioNames(input_, kMaxItems)) {
        stream_->Show(std::move(cut->pieces));
        cutNames_ = std::move(cut->members);
    }
    std::vector<const Format*> order;
    for (const Format& f : Formats()) {
        if (HasExtension(f, extension)) order.push_back(&f);
    }
    for (const Format& f : Formats()) {
        if (!HasExtension(f, extension)) order.push_back(&f);
    }
    for (const Format* format : order) {
        const bool installer = format->search == HeaderSearch::Installer;
        if (TryOpen(*format, installer ? kInstallerSearchBytes : 0)) return ReadItems();
    }
    // Nothing at the start: a self-extractor's archive behind its stub.
    for (const Format* format : order) {
        if (format->search != HeaderSearch::BehindStub) continue;
        if (TryOpen(*format, kSelfExtractorSearchBytes)) return ReadItems();
    }
    // A name or comment too long for the library hides nothing: it is cut.
    return OpenWithFieldCut();
}

bool Archive::ReadItems() {
    if (format_->name == "gzip") {
        statedLength_ = GzipStatedLength(input_);
        if (statedLength_ && *statedLength_ > kGzipInMemoryBytes) statedLength_.reset();
    }
    if (!handler_) return !items_.empty(); // listed here
    IInArchive& archive = *handler_->archive;
    if (archive.GetNumberOfItems(&count_) != S_OK || count_ == 0) return false;
    const uint32_t described = std::min(count_, kMaxItems);
    items_.reserve(described);
    for (uint32_t i = 0; i < described; ++i) {
        ItemInfo item;
        auto name = StringProperty(library_, archive, i, kpidPath, format_->names);
        if (!name) return false;
        item.name = std::move(*name);
        if (std::ranges::binary_search(cutNames_, i) && !item.name.empty())
            item.name += kCutNameMark;
        item.isDir = BoolProperty(library_, archive, i, kpidIsDir);
        item.encrypted = BoolProperty(library_, archive, i, kpidEncrypted);
        if (!format_->singleStream) item.size = NumberProperty(library_, archive, i, kpidSize);
        if (auto block = NumberProperty(library_, archive, i, kpidBlock)) {
            item.block = static_cast<uint32_t>(*block);
        }
        items_.push_back(std::move(item));
    }
    return true;
}

std::optional<int32_t> Archive::SkipWithoutDecoding(const ItemInfo& item) const {
    if (item.isDir) return OXA_UNP_SKIPPED;
    if (item.size && *item.size == 0) return OXA_UNP_SKIPPED;
    if (item.size && *item.size > settings_.maxItemSize) return OXA_UNP_TOO_LARGE;
    return std::nullopt;
}

std::vector<uint32_t> Archive::Plan(uint32_t first) const {
    std::vector<uint32_t> plan;
    for (uint32_t i = first; i < items_.size(); ++i) {
        if (i != first && SkipWithoutDecoding(items_[i])) continue; // not kept
        plan.push_back(i);
    }
    return plan;
}

Entry Archive::Describe(uint32_t i) const {
    Entry entry;
    entry.index = i;
    entry.name = items_[i].name;
    entry.declaredSize = items_[i].size;
    if (!entry.declaredSize) entry.expectedSize = statedLength_;
    entry.encrypted = items_[i].encrypted;
    return entry;
}

// The library extracts, but for LZMA-alone and gzip items. LZMA-alone items are decoded here,
// so that every stream's dictionary is cut, not only the first one's (lzma_alone.h). A gzip
// stream is inflated by ISA-L (gzip_inflate.h) unless the options ask for the library's
// handler.
Pipeline::Extraction Archive::Extraction() {
    if (format_->name == "gzip" && options_.gzip == GzipDecoder::Isal) {
        return [this](std::span<const uint32_t> plan, IArchiveExtractCallback& callback) {
            return ExtractGzip(input_, plan, callback);
        };
    }
    if (format_->name == "lzma") {
        return [this](std::span<const uint32_t>, IArchiveExtractCallback& callback) {
            return ExtractLzmaAlone(input_, settings_.maxItemSize, callback);
        };
    }
    IInArchive& archive = *handler_->archive;
    return [&archive](std::span<const uint32_t> plan, IArchiveExtractCallback& callback) {
        return archive.Extract(plan.data(), static_cast<uint32_t>(plan.size()), 0, &callback);
    };
}

// The decoded entry of item i. Decoding starts at i when nothing runs that covers it; an item
// the library passed over is planned again from itself, unless decoding already started there
// (it must make progress) or the budget is spent: then it is damaged.
std::optional<Entry> Archive::Decoded(uint32_t i) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!pipeline_ || !pipeline_->Plans(i)) {
            pipeline_.reset();
            pipeline_ = std::make_unique<Pipeline>(
                Extraction(), Plan(i), [this](uint32_t index) { return Describe(index); },
                settings_, budget_, password_);
        }
        if (auto entry = pipeline_->Take(i)) return entry;
        const bool startedHere = pipeline_->first() == i;
        pipeline_.reset(); // the budget is ours again
        if (startedHere || !budget_.ok()) break;
    }
    return std::nullopt;
}

// A failing enciphered item is what a wrong or missing password looks like, however the
// failure showed (a decoder error, or noise running past the item's size).
int32_t AsEnciphered(int32_t code) {
    return code == OXA_UNP_DATA_ERROR || code == OXA_UNP_CRC_ERROR ? OXA_UNP_ENCIPHERED : code;
}

ItemResult Archive::Hand(Entry& entry) {
    if (!entry.sink) {
        return ItemResult::Code(entry.encrypted ? AsEnciphered(entry.code) : entry.code,
                                entry.name);
    }
    ItemResult result = entry.sink->Finish(entry.name);
    if (entry.encrypted) result.code = AsEnciphered(result.code);
    if (entry.damage != OXA_UNP_ITEM) {
        ItemResult report = ItemResult::Code(entry.damage, entry.name);
        report.diagnostic = "damaged after " + std::to_string(entry.sink->written()) +
                            " decoded bytes, which were handed out";
        if (result.code == OXA_UNP_ITEM) {
            report_ = std::move(report);
        } else {
            result = std::move(report);
        }
    }
    return result;
}

ItemResult Archive::ArchiveItem(uint32_t i) {
    if (i >= count_) return ItemResult::Code(OXA_UNP_END);
    // Past the item bound: not described, so not delivered (the caller's own item limit
    // ends its walk with a line of its own).
    if (i >= items_.size()) return ItemResult::Code(OXA_UNP_NOT_DELIVERED);
    if (auto skip = SkipWithoutDecoding(items_[i])) return ItemResult::Code(*skip, items_[i].name);
    auto entry = Decoded(i);
    if (!entry) {
        // Never reached: damaged, or not delivered when the budget stopped decoding.
        const int32_t code = budget_.ok() ? OXA_UNP_DATA_ERROR : OXA_UNP_NOT_DELIVERED;
        return ItemResult::Code(items_[i].encrypted ? AsEnciphered(code) : code, items_[i].name);
    }
    return Hand(*entry);
}

ItemResult Archive::Item(int32_t index) {
    if (index == 0) {
        pipeline_.reset();
        report_.reset();
        reports_ = 0;
    }
    if (report_) {
        ItemResult report = std::move(*report_);
        report_.reset();
        ++reports_;
        return report;
    }
    if (index < 0 || static_cast<uint32_t>(index) < reports_) return ItemResult::Code(OXA_UNP_END);
    return ArchiveItem(static_cast<uint32_t>(index) - reports_);
}

} // namespace
} // namespace sevenzip

std::unique_ptr<Container> OpenSevenZip(const OpenRequest& request) {
    return OpenSevenZip(request, SevenZipOptions{});
}

std::unique_ptr<Container> OpenSevenZip(const OpenRequest& request,
                                        const SevenZipOptions& options) {
    using namespace sevenzip;
    const Library* library = Library::Get();
    if (library == nullptr) return nullptr;
    auto stream = std::make_unique<InStream>(request.input);
    const std::string extension = request.input.extension();
    auto archive = std::make_unique<Archive>(*library, request, options);
    if (!archive->Open(std::move(stream), extension)) return nullptr;
    return archive;
}

} // namespace oxa::unp
