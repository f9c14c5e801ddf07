// The ARJ reader: finds the main header (behind a stub of up to 500,000 bytes), walks the
// file headers after it and hands out each entry with data, unpacked and accepted only when
// its CRC-32 matches.
//
// Items answer: the bytes; enciphered (garbled entries, not decoded); unsupported (an
// extractor version above 3, an unknown method, method 4 from a version-1 archiver, a file
// type other than binary and text); too large (over the item-size cap); data error (damaged
// or truncated data) and CRC error. Entries without data (directories, empty files) are
// passed over with their data skipped. A header that cannot be read ends the walk.
//
// Text entries are delivered as stored, except that bit 7 is cleared in those made on a host
// other than UNIX, as the archiver's extractor does; the CRC covers the stored bytes.
#include "arj/arj_reader.h"

#include "arj/arj_format.h"
#include "arj/decoder.h"
#include "oxa/bytes/cursor.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <array>
#include <vector>
#include <zlib.h>

namespace oxa::unp {

namespace arj {

namespace {

// Header search window; consecutive windows overlap by a whole header so that a header
// across a boundary is seen whole.
constexpr std::size_t kSearchWindow = 64 * 1024;
constexpr std::size_t kLongestHeader = kIdAndSize + kMaxBasicHeader + kCrcBytes;
// Stored bytes per sink write and budget poll.
constexpr std::size_t kCopyChunk = 64 * 1024;

constexpr std::string_view kIdBytes{"\x60\xEA", 2};

std::string At(std::uint64_t offset) {
    return "header at offset " + std::to_string(offset) + ": ";
}

// CRC-32 through zlib, which runs several bytes per step.
std::uint32_t Crc(std::uint32_t crc, std::span<const std::byte> bytes) {
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// True when `view` holds at `at` a main header: the id, a basic header size from 1 to the
// largest, the fixed fields before the name, the main header's file type, and the header's
// CRC. The cheap checks come first: a stub may hold the id many times over.
bool MainHeaderAt(bytes::ByteView view, std::size_t at) {
    bytes::Cursor c(view, at);
    if (c.U16le() != kHeaderId) return false;
    const std::uint16_t size = c.U16le();
    if (!c.ok() || size < kBasicFields || size > kMaxBasicHeader) return false;
    const bytes::ByteView body = c.Bytes(size);
    const std::uint32_t crc = c.U32le();
    if (!c.ok()) return false;
    const auto firstSize = body.U8(0);
    return firstSize >= kBasicFields && *firstSize <= size &&
           body.U8(kFileTypeField) == kMainHeaderType && Crc(0, body.span()) == crc;
}

} // namespace

std::expected<std::optional<Header>, std::string> ReadHeader(const Input& input,
                                                             std::uint64_t offset, Budget& budget) {
    auto fail = [&](std::string why) { return std::unexpected(At(offset) + std::move(why)); };
    std::array<std::byte, kIdAndSize> head;
    if (offset > input.size() || input.size() - offset < head.size() ||
        !input.ReadExact(offset, head)) {
        return fail("past the end of the archive");
    }
    bytes::Cursor h{bytes::ByteView(head)};
    const std::uint16_t id = h.U16le("header id");
    const std::uint16_t size = h.U16le("basic header size");
    if (id != kHeaderId) return fail("header id " + std::to_string(id) + " is not 0xEA60");
    if (size == 0) return std::optional<Header>();
    if (size > kMaxBasicHeader)
        return fail("basic header size " + std::to_string(size) + " exceeds " +
                    std::to_string(kMaxBasicHeader));
    std::vector<std::byte> body(size + kCrcBytes);
    if (input.size() - offset - kIdAndSize < body.size() ||
        !input.ReadExact(offset + kIdAndSize, body)) {
        return fail("basic header size " + std::to_string(size) + " runs past the end");
    }
    bytes::Cursor c{bytes::ByteView(body)};
    const bytes::ByteView basic = c.Bytes(size);
    if (Crc(0, basic.span()) != c.U32le("header CRC")) return fail("header CRC mismatch");

    bytes::Cursor b{basic};
    Header r;
    r.offset = offset;
    const std::uint8_t firstSize = b.U8("first header size");
    r.archiverVersion = b.U8("archiver version");
    r.extractVersion = b.U8("extract version");
    r.host = b.U8("host system");
    r.flags = b.U8("flags");
    r.method = b.U8("method");
    r.fileType = b.U8("file type");
    b.Skip(1, "reserved");
    b.Skip(4, "modification time");
    r.compressedSize = static_cast<std::int32_t>(b.U32le("compressed size"));
    r.originalSize = static_cast<std::int32_t>(b.U32le("original size"));
    r.crc = b.U32le("original CRC");
    b.Check(firstSize >= kBasicFields, "first header size", firstSize, "shorter than its fields");
    b.Seek(firstSize, "first header size");
    r.name = std::string(b.ZeroTerminated(size, "file name"));
    if (!b.ok()) return fail(b.Message());

    // Extended headers carry nothing this reader uses; each is passed over.
    std::uint64_t at = offset + kIdAndSize + body.size();
    for (std::uint64_t count = 1;; ++count) {
        std::array<std::byte, 2> field;
        if (input.size() - std::min(at, input.size()) < field.size() ||
            !input.ReadExact(at, field)) {
            return fail("extended header at offset " + std::to_string(at) + " past the end");
        }
        at += field.size();
        const std::uint16_t extended = bytes::LoadLe<std::uint16_t>(field.data());
        if (extended == 0) break;
        if (!budget.FollowChain(count)) return fail(budget.why());
        at += extended + kCrcBytes;
    }
    r.dataStart = at;
    return r;
}

std::optional<Header> FindMainHeader(const Input& input, Budget& budget) {
    // Candidates lie below the stub bound, counted from the file's start, and leave room for
    // the header id and size.
    const std::uint64_t bound = kMaxStubLength - std::min(input.startOffset(), kMaxStubLength);
    const std::uint64_t last = std::min(bound, input.size() < 2 ? 0 : input.size() - 2);
    for (std::uint64_t at = 0; at < last; at += kSearchWindow) {
        if (!budget.Poll()) return std::nullopt;
        const auto window = input.Read(at, kSearchWindow + kLongestHeader);
        if (!window) return std::nullopt;
        const bytes::ByteView view(*window);
        for (auto hit = view.Find(kIdBytes); hit && *hit < kSearchWindow && at + *hit < last;
             hit = view.Find(kIdBytes, *hit + 1)) {
            if (!MainHeaderAt(view, *hit)) continue;
            auto header = ReadHeader(input, at + *hit, budget);
            if (header && *header) return std::move(**header);
        }
    }
    return std::nullopt;
}

namespace {

// Takes decoded (or stored) bytes: the CRC over them as stored, the text rule, the sink.
class EntryOutput final : public WindowSink {
  public:
    EntryOutput(ItemSink& sink, Budget& budget, bool clearBit7)
        : sink_(sink), budget_(budget), clearBit7_(clearBit7) {}

    bool Take(std::span<const std::byte> bytes) override {
        crc_ = Crc(crc_, bytes);
        if (!clearBit7_) return sink_.Write(bytes);
        text_.resize(bytes.size());
        std::transform(bytes.begin(), bytes.end(), text_.begin(),
                       [](std::byte b) { return b & std::byte{0x7F}; });
        return sink_.Write(text_);
    }
    bool Poll() override { return budget_.Poll(); }
    [[nodiscard]] std::uint32_t crc() const { return crc_; }

  private:
    ItemSink& sink_;
    Budget& budget_;
    bool clearBit7_;
    std::uint32_t crc_ = 0;
    std::vector<std::byte> text_;
};

class ArjArchive final : public Container {
  public:
    ArjArchive(const OpenRequest& request, const Header& main, Budget budget)
        : input_(request.input), sink_(request.sink), budget_(std::move(budget)),
          firstEntry_(main.dataStart) {}

    ItemResult Item(int32_t index) override {
        if (index == 0) position_ = firstEntry_;
        for (;;) {
            if (!budget_.ok() || !budget_.Poll()) return Refused();
            auto header = ReadHeader(input_, position_, budget_);
            if (!header) return EndOfItems(std::move(header.error()));
            if (!*header) return EndOfItems({}); // the end-of-archive marker
            const Header& h = **header;
            if (h.compressedSize < 0 || h.originalSize < 0) {
                return EndOfItems(At(h.offset) + "negative size (compressed " +
                                  std::to_string(h.compressedSize) + ", original " +
                                  std::to_string(h.originalSize) + ")");
            }
            // The next header follows the data, whatever decoding the entry consumes.
            position_ = h.dataStart + static_cast<std::uint64_t>(h.compressedSize);
            // Directories, empty files, labels and chapters carry no data.
            if (h.originalSize == 0) continue;
            return Extract(index, h);
        }
    }

  private:
    ItemResult Extract(int32_t index, const Header& h) {
        std::u16string name = platform::CodePageToUtf16(h.name, platform::CodePage::Oem);
        if (!budget_.TakeItem()) return Refused(std::move(name));
        if (h.flags & kGarbled) {
            return Diagnosed(OXA_UNP_ENCIPHERED, std::move(name), "the entry is garbled");
        }
        if (const std::string why = Unsupported(h); !why.empty()) {
            return Diagnosed(OXA_UNP_UNSUPPORTED, std::move(name), why);
        }
        ItemSink sink(sink_, index, static_cast<std::uint64_t>(h.originalSize), &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        EntryOutput out(sink, budget_, h.fileType == kText && h.host != kHostUnix);
        InputRange packed(input_, h.dataStart, static_cast<std::uint64_t>(h.compressedSize));
        std::expected<void, DecodeError> decoded;
        if (h.method == kStored) {
            decoded = Copy(packed, static_cast<std::uint32_t>(h.originalSize), out);
        } else {
            decoded =
                decoder_.Decode(h.method, static_cast<std::uint32_t>(h.originalSize), packed, out);
        }
        if (!decoded) {
            if (decoded.error() != DecodeError::kStopped) {
                sink.Decide(OXA_UNP_DATA_ERROR);
                return Diagnosed(sink.Finish(std::move(name)), Describe(decoded.error()));
            }
            sink.Decide(OXA_UNP_NOT_DELIVERED); // a code the sink decided first stays
            if (budget_.ok()) return Diagnosed(sink.Finish(std::move(name)), "item refused");
            refusalReported_ = true; // this item says why; the walk ends after it
            return Diagnosed(sink.Finish(std::move(name)), budget_.why());
        }
        if (out.crc() != h.crc) {
            sink.Decide(OXA_UNP_CRC_ERROR);
            return Diagnosed(sink.Finish(std::move(name)), "CRC mismatch");
        }
        return sink.Finish(std::move(name));
    }

    // Why the entry cannot be unpacked here, or "".
    static std::string Unsupported(const Header& h) {
        if (h.extractVersion > kMaxExtractVersion)
            return "needs extractor version " + std::to_string(h.extractVersion);
        if (h.method > kFastest) return "unknown method " + std::to_string(h.method);
        if (h.method == kFastest && h.archiverVersion == kOldArchiverVersion)
            return "method 4 of a version-1 archiver";
        if (h.fileType != kBinary && h.fileType != kText)
            return "file type " + std::to_string(h.fileType);
        return {};
    }

    // Method 0: the stored bytes, which must be exactly the original size.
    std::expected<void, DecodeError> Copy(InputRange& packed, std::uint32_t size,
                                          EntryOutput& out) {
        if (chunk_.empty()) chunk_.resize(kCopyChunk);
        std::uint64_t left = size;
        while (left != 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk));
            const std::size_t got = packed.Read(std::span(chunk_).first(want));
            if (got == 0) return std::unexpected(DecodeError::kTruncated);
            if (!out.Take(std::span(chunk_).first(got)))
                return std::unexpected(DecodeError::kStopped);
            left -= got;
        }
        if (packed.left() != 0) return std::unexpected(DecodeError::kOverrun);
        return {};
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
    Budget budget_;
    std::uint64_t firstEntry_;
    Decoder decoder_;
    std::vector<std::byte> chunk_;
    std::uint64_t position_ = 0;
    bool refusalReported_ = false;
};

} // namespace
} // namespace arj

bool SniffArj(std::span<const std::byte> head) {
    const bytes::ByteView view(head);
    const auto size = view.U16le(2);
    if (view.U16le(0) != arj::kHeaderId || !size || *size == 0 || *size > arj::kMaxBasicHeader)
        return false;
    if (view.Fits(0, arj::kIdAndSize + *size + arj::kCrcBytes)) return arj::MainHeaderAt(view, 0);
    // A head cut inside a long main header (a comment of kilobytes): its fixed fields must
    // fit and say so.
    const auto firstSize = view.U8(arj::kIdAndSize);
    const auto fileType = view.U8(arj::kIdAndSize + arj::kFileTypeField);
    return view.Fits(0, arj::kIdAndSize + arj::kBasicFields) && firstSize >= arj::kBasicFields &&
           fileType == arj::kMainHeaderType;
}

std::unique_ptr<Container> OpenArj(const OpenRequest& request) {
    Budget budget(request.limits, request.input.size());
    const auto main = arj::FindMainHeader(request.input, budget);
    if (!main) return nullptr;
    return std::make_unique<arj::ArjArchive>(request, *main, std::move(budget));
}

} // namespace oxa::unp
