// The ACE reader: finds the main header (behind any stub), walks the blocks after it and
// hands out each file with data, decoded through one Decoder per open archive so that a
// solid archive's dictionary carries from item to item.
//
// Items answer: the bytes (CRC verified); enciphered (-2, not decoded); too large (over the
// item-size cap); skipped (-3: a dictionary above 1 MiB, no room to deliver); data error (damaged
// or truncated data, data continuing in another volume) and CRC error. Directories and empty files
// are passed over, and so are blocks of types other than main and file. A block whose header cannot
// be read ends the walk.
#include "ace/ace_reader.h"

#include "ace/ace_format.h"
#include "ace/decoder.h"
#include "oxa/bytes/cursor.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <zlib.h>

namespace oxa::unp {

namespace ace {

namespace {

// Search window for the main header; consecutive windows overlap by the signature's length
// less one so that a signature across a boundary is seen once.
constexpr std::size_t kSearchWindow = 64 * 1024;
// Decoded bytes per sink write and budget poll. Damaged data can make every byte cost a
// table read (some microseconds), so the stride stays small enough for a stop to be seen
// within tens of milliseconds.
constexpr std::size_t kChunkBytes = 4 * 1024;

// The CRC as ACE stores it: preset to all ones, not inverted at the end.
std::uint32_t RawCrc(std::uint32_t raw, std::span<const std::byte> bytes) {
    uLong crc = ~raw;
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
        bytes = bytes.subspan(n);
    }
    return ~static_cast<std::uint32_t>(crc);
}

} // namespace

std::optional<Block> ReadBlock(const Input& input, std::uint64_t offset, std::string* why) {
    auto fail = [&](std::string reason) {
        if (why) *why = "block at offset " + std::to_string(offset) + ": " + std::move(reason);
        return std::nullopt;
    };
    std::array<std::byte, kCheckAndSize> head;
    if (offset > input.size() || input.size() - offset < head.size() ||
        !input.ReadExact(offset, head)) {
        return fail("header past the end of the archive");
    }
    bytes::Cursor c{bytes::ByteView(head)};
    const std::uint16_t check = c.U16le("header check");
    const std::uint16_t size = c.U16le("header size");
    Block b;
    b.offset = offset;
    // Checked before the body is made: a stated size past the end costs nothing.
    const bool fits = input.size() - offset - kCheckAndSize >= size;
    if (fits) b.body.resize(size);
    if (!fits || !input.ReadExact(offset + kCheckAndSize, b.body)) {
        return fail("header size " + std::to_string(size) + " runs past the end of the archive");
    }
    if ((RawCrc(0xFFFFFFFF, b.body) & 0xFFFF) != check) return fail("header check fails");
    bytes::Cursor f{bytes::ByteView(b.body)};
    b.type = f.U8("block type");
    b.flags = f.U16le("block flags");
    if (b.flags & kAddSize) b.addSize = f.U32le("additional size");
    if (!f.ok()) return fail(f.Message());
    b.dataStart = offset + kCheckAndSize + size;
    b.next = b.dataStart + b.addSize;
    return b;
}

std::optional<MainHeader> FindMainHeader(const Input& input, Budget& budget) {
    // Input in memory is searched where it lies; a file's windows are read.
    const auto memory = input.memory();
    std::optional<std::vector<std::byte>> window;
    for (std::uint64_t at = 0; at < input.size(); at += kSearchWindow) {
        if (!budget.Poll()) return std::nullopt;
        const std::uint64_t length = kSearchWindow + kSignature.size() - 1;
        if (!memory) {
            window = input.Read(at, length);
            if (!window) return std::nullopt;
        }
        const bytes::ByteView view = memory ? memory->Clamp(at, length) : bytes::ByteView(*window);
        for (auto hit = view.Find(kSignature); hit && *hit < kSearchWindow;
             hit = view.Find(kSignature, *hit + 1)) {
            // Stubs may hold the signature too: only a block with a good check counts.
            const std::uint64_t signature = at + *hit;
            if (signature < kSignatureOffset) continue;
            const auto block = ReadBlock(input, signature - kSignatureOffset, nullptr);
            if (!block || block->type != kMainBlock || block->body.size() < kMainFields) continue;
            MainHeader m;
            m.offset = block->offset;
            m.end = block->next;
            m.solid = (block->flags & kSolid) != 0;
            m.multiVolume = (block->flags & kMultiVolume) != 0;
            return m;
        }
    }
    return std::nullopt;
}

namespace {

struct FileHeader {
    std::uint32_t packedSize = 0;
    std::uint32_t unpackedSize = 0;
    std::uint32_t attributes = 0;
    std::uint32_t crc = 0;
    std::uint8_t method = 0;
    std::uint8_t dictionaryBits = 0;
    std::string_view name;
};

// The file fields of a block's checked bytes; nothing when the header is shorter than its
// fields or its name.
std::optional<FileHeader> ParseFile(const Block& block, std::string* why) {
    bytes::Cursor c{bytes::ByteView(block.body)};
    c.Skip(kCommonFields);
    FileHeader h;
    h.packedSize = c.U32le("packed size");
    h.unpackedSize = c.U32le("unpacked size");
    c.Skip(4, "file time");
    h.attributes = c.U32le("attributes");
    h.crc = c.U32le("file CRC");
    h.method = c.U8("method");
    c.Skip(1, "quality");
    h.dictionaryBits = static_cast<std::uint8_t>((c.U16le("method parameter") & 15) + 10);
    c.Skip(2, "reserved");
    const std::uint16_t nameLength = c.U16le("name length");
    h.name = c.Bytes(nameLength, "name").text();
    if (!c.ok()) {
        *why = "file block at offset " + std::to_string(block.offset) + ": " + c.Message();
        return std::nullopt;
    }
    return h;
}

class AceArchive final : public Container {
  public:
    AceArchive(const OpenRequest& request, MainHeader main, Budget budget)
        : input_(request.input), sink_(request.sink), budget_(std::move(budget)), main_(main),
          chunk_(kChunkBytes) {}

    ItemResult Item(int32_t index) override {
        if (index == 0) {
            position_ = main_.end;
            decoder_.Rewind();
        }
        for (;;) {
            if (!budget_.ok() || !budget_.Poll()) return Refused();
            std::string why;
            const auto block = ReadBlock(input_, position_, &why);
            if (!block) return EndOfItems(position_ >= input_.size() ? std::string() : why);
            position_ = block->next;
            // Other block types (comments, recovery records) are passed over; so are a
            // second main header and entries without data (directories, empty files).
            if (block->type != kFileBlock) continue;
            const auto file = ParseFile(*block, &why);
            if (!file) return EndOfItems(why);
            if (file->unpackedSize == 0) continue;
            return Extract(index, *block, *file);
        }
    }

  private:
    // An item whose decoding cannot start: an unknown method is unsupported, a dictionary
    // over our bound is a limit, anything else is damage.
    static int32_t StartFailure(DecodeError error) {
        switch (error) {
        case DecodeError::kUnknownMethod:
            return OXA_UNP_UNSUPPORTED;
        case DecodeError::kDictionaryTooLarge:
            return OXA_UNP_NOT_DELIVERED;
        default:
            return OXA_UNP_DATA_ERROR;
        }
    }

    ItemResult Extract(int32_t index, const Block& block, const FileHeader& file) {
        std::u16string name = platform::CodePageToUtf16(file.name, platform::CodePage::Oem);
        if (!budget_.TakeItem()) return Refused(std::move(name));
        if (block.flags & kEncrypted) {
            // Not decoded: in a solid archive the items after it then fail their CRC.
            return Diagnosed(OXA_UNP_ENCIPHERED, std::move(name), "the item is enciphered");
        }
        ItemSink sink(sink_, index, file.unpackedSize, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        InputRange packed(input_, block.dataStart, file.packedSize);
        const ItemStart start{file.method, file.dictionaryBits, file.unpackedSize, main_.solid};
        if (auto started = decoder_.StartItem(start, packed); !started) {
            sink.Decide(StartFailure(started.error()));
            return Diagnosed(sink.Finish(std::move(name)), Describe(started.error()));
        }
        std::uint32_t crc = 0xFFFFFFFF;
        for (;;) {
            const auto got = decoder_.Read(chunk_);
            if (!got) {
                // Data cut off at a volume's end is a truncation like any other.
                sink.Decide(OXA_UNP_DATA_ERROR);
                return Diagnosed(sink.Finish(std::move(name)), Describe(got.error()));
            }
            if (*got == 0) break;
            const auto piece = std::span(chunk_).first(*got);
            crc = RawCrc(crc, piece);
            if (!sink.Write(piece) || !budget_.Poll()) {
                sink.Decide(OXA_UNP_NOT_DELIVERED); // a code the sink decided first stays
                if (budget_.ok()) return Diagnosed(sink.Finish(std::move(name)), "item refused");
                refusalReported_ = true; // this item says why; the walk ends after it
                return Diagnosed(sink.Finish(std::move(name)), budget_.why());
            }
        }
        if (crc != file.crc) {
            sink.Decide(OXA_UNP_CRC_ERROR);
            return Diagnosed(sink.Finish(std::move(name)), "CRC mismatch");
        }
        return sink.Finish(std::move(name));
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
    MainHeader main_;
    Decoder decoder_;
    std::vector<std::byte> chunk_;
    std::uint64_t position_ = 0;
    bool refusalReported_ = false;
};

} // namespace
} // namespace ace

bool SniffAce(std::span<const std::byte> head) {
    return bytes::ByteView(head).Matches(ace::kSignatureOffset, ace::kSignature);
}

std::unique_ptr<Container> OpenAce(const OpenRequest& request) {
    Budget budget(request.limits, request.input.size());
    const auto main = ace::FindMainHeader(request.input, budget);
    if (!main) return nullptr;
    return std::make_unique<ace::AceArchive>(request, *main, std::move(budget));
}

} // namespace oxa::unp
