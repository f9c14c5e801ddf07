#include "sevenzip/gzip_inflate.h"

#include "oxa/bytes/cursor.h"
#include "sevenzip/single_item.h"

#include <algorithm>
#include <isa-l/igzip_lib.h>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <zlib.h>

namespace oxa::unp::sevenzip {
namespace {

constexpr uint8_t kHeaderCrc = 0x02, kExtra = 0x04, kName = 0x08, kComment = 0x10;
constexpr uint8_t kReservedFlags = 0xE0;
constexpr uint64_t kFixedHeaderBytes = 10;
// Pieces of input read from a file, and of output handed to the item's stream per call: large
// enough that calls cost nothing next to decoding, small enough that the budget and the stop
// flag are answered every few milliseconds.
constexpr std::size_t kInputPiece = 256 << 10;
constexpr std::size_t kOutputPiece = 128 << 10;
constexpr std::size_t kFieldSearchPiece = 64 << 10;

// The position after the zero byte that ends a field starting at `at`; nothing when the input
// ends first.
std::optional<uint64_t> AfterZero(const Input& input, uint64_t at) {
    InputWindow window(input, at);
    while (!window.AtEnd()) {
        const auto piece = window.Peek(kFieldSearchPiece);
        if (!piece || piece->empty()) return std::nullopt;
        if (const auto zero = piece->Find(std::string_view("\0", 1)))
            return window.position() + *zero + 1;
        window.Consume(piece->size());
    }
    return std::nullopt;
}

// Where the deflate data of a member whose header starts at `at` begins; nothing when the
// bytes there are not a whole member header.
std::optional<uint64_t> MemberData(const Input& input, uint64_t at) {
    InputWindow window(input, at);
    const auto head = window.Peek(kFixedHeaderBytes + 2);
    if (!head) return std::nullopt;
    bytes::Cursor c(*head);
    if (!c.Expect("\x1F\x8B\x08", "gzip magic")) return std::nullopt;
    const uint8_t flags = c.U8("flags");
    c.Skip(6, "time, extra flags, system");
    if (!c.ok() || (flags & kReservedFlags) != 0) return std::nullopt;
    uint64_t data = at + kFixedHeaderBytes;
    if ((flags & kExtra) != 0) {
        const uint16_t length = c.U16le("extra length");
        if (!c.ok()) return std::nullopt;
        data += 2 + uint64_t{length};
    }
    for (const uint8_t text : {kName, kComment}) {
        if ((flags & text) == 0) continue;
        const auto after = AfterZero(input, data);
        if (!after) return std::nullopt;
        data = *after;
    }
    if ((flags & kHeaderCrc) != 0) data += 2; // not checked, as the handler does not
    if (data > input.size()) return std::nullopt;
    return data;
}

struct Outcome {
    HRESULT status = S_OK;  // not S_OK: the callback or the stream refused; no result then
    int32_t result = kOpOk; // the operation result otherwise
    uint64_t memberEnd = 0; // after a member's trailer, when it decoded whole
    [[nodiscard]] ItemDecoded Item() const { return {status, result}; }
};

// A raw deflate stream of zlib's; it refers to itself, so it stays where it was made.
class ZlibInflate {
  public:
    ZlibInflate() : ready_(inflateInit2(&stream_, -MAX_WBITS) == Z_OK) {}
    ~ZlibInflate() {
        if (ready_) inflateEnd(&stream_);
    }
    ZlibInflate(const ZlibInflate&) = delete;
    ZlibInflate& operator=(const ZlibInflate&) = delete;
    [[nodiscard]] bool ready() const { return ready_; }
    z_stream* operator->() { return &stream_; }
    z_stream* get() { return &stream_; }

  private:
    z_stream stream_{};
    bool ready_;
};

class Inflater {
  public:
    Inflater(const Input& input, ItemOutput& output)
        : input_(input), output_(output), state_(std::make_unique<inflate_state>()),
          outPiece_(std::make_unique_for_overwrite<std::byte[]>(kOutputPiece)) {
        isal_inflate_init(state_.get());
    }

    Outcome Run() {
        auto data = MemberData(input_, 0);
        if (!data) return {S_OK, kOpHeadersError};
        for (;;) {
            const Outcome member = Member(*data);
            if (member.status != S_OK || member.result != kOpOk) return member;
            data = MemberData(input_, member.memberEnd);
            if (!data) return {}; // what follows is not the item's
        }
    }

  private:
    // Decodes one member's deflate data and checks its trailer.
    Outcome Member(uint64_t dataAt) {
        isal_inflate_reset(state_.get());
        state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
        const uint64_t memberFrom = output_.decoded();
        if (!Feed(dataAt)) return {S_OK, kOpDataError};
        for (;;) {
            if (state_->avail_in == 0 && !Feed(Position())) return {S_OK, kOpDataError};
            const bool inputEnded = state_->avail_in == 0;
            const uint8_t* before = state_->next_in;
            state_->next_out = reinterpret_cast<uint8_t*>(outPiece_.get());
            state_->avail_out = static_cast<uint32_t>(kOutputPiece);
            const int code = isal_inflate(state_.get());
            const std::size_t produced = kOutputPiece - state_->avail_out;
            if (const HRESULT hr = output_.Deliver({outPiece_.get(), produced}); hr != S_OK)
                return {hr};
            if (code == ISAL_INCORRECT_CHECKSUM) return {S_OK, kOpCrcError};
            if (code != ISAL_DECOMP_OK) return {S_OK, kOpDataError};
            if (state_->block_state == ISAL_BLOCK_FINISH) return {S_OK, kOpOk, Position()};
            if (produced == 0 && state_->next_in == before) {
                // Nothing more comes of this input: it ended inside the member, or the decoder
                // makes no progress on it.
                if (!inputEnded) return {S_OK, kOpDataError};
                return Recover(dataAt, output_.decoded() - memberFrom);
            }
        }
    }

    // ISA-L stops a literal or two short of where a stream is cut (it decodes a symbol only
    // with more bits at hand than the symbol takes); zlib decodes to the last whole symbol. A
    // member cut short is decoded again by zlib from its start, every byte charged again, and
    // what zlib gets past the `written` bytes ISA-L gave is handed out too: a damaged item keeps
    // every byte its stream holds. Cut streams are rare, so the second pass costs nothing
    // otherwise.
    Outcome Recover(uint64_t dataAt, uint64_t written) {
        const Outcome cut{S_OK, kOpUnexpectedEnd};
        ZlibInflate z;
        if (!z.ready()) return cut;
        uint64_t skip = written;
        for (uint64_t at = dataAt;;) {
            const auto piece = Piece(at);
            if (!piece || piece->empty()) return cut;
            at += piece->size();
            // zlib only reads through next_in.
            z->next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(piece->data()));
            z->avail_in = static_cast<uInt>(piece->size());
            while (z->avail_in > 0) {
                z->next_out = reinterpret_cast<Bytef*>(outPiece_.get());
                z->avail_out = static_cast<uInt>(kOutputPiece);
                const int code = inflate(z.get(), Z_NO_FLUSH);
                const std::size_t produced = kOutputPiece - z->avail_out;
                const std::size_t again =
                    static_cast<std::size_t>(std::min<uint64_t>(skip, produced));
                skip -= again;
                output_.CountRedecoded(again);
                if (const HRESULT hr = output_.Deliver({outPiece_.get() + again, produced - again});
                    hr != S_OK)
                    return {hr};
                if (code != Z_OK) return cut;
            }
        }
    }

    // The position in the input of the next byte the decoder takes. At a member's end the
    // decoder has given back what it read past the trailer.
    [[nodiscard]] uint64_t Position() const {
        return pieceAt_ + static_cast<uint64_t>(state_->next_in - pieceStart_);
    }

    // The input from `at` on, as much as one call takes: the image itself in memory, else a
    // read into our piece (valid until the next read); empty at the end, nothing on a read error.
    std::optional<std::span<const std::byte>> Piece(uint64_t at) {
        constexpr uint64_t kMostPerCall = std::numeric_limits<uint32_t>::max();
        const uint64_t left = at < input_.size() ? input_.size() - at : 0;
        if (const auto memory = input_.memory())
            return memory->Clamp(at, std::min(left, kMostPerCall)).span();
        if (!piece_) {
            pieceSize_ =
                static_cast<std::size_t>(std::clamp<uint64_t>(input_.size(), 1, kInputPiece));
            piece_ = std::make_unique_for_overwrite<std::byte[]>(pieceSize_);
        }
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(left, pieceSize_));
        const auto got = input_.ReadAt(at, std::span(piece_.get(), want));
        if (!got) return std::nullopt;
        return std::span<const std::byte>(piece_.get(), *got);
    }

    // Shows the decoder the input from `at` on (nothing at the end); false on a read error.
    bool Feed(uint64_t at) {
        const auto piece = Piece(at);
        if (!piece) return false;
        pieceStart_ = reinterpret_cast<const uint8_t*>(piece->data());
        // The decoder only reads through next_in.
        state_->next_in = const_cast<uint8_t*>(pieceStart_);
        state_->avail_in = static_cast<uint32_t>(piece->size());
        pieceAt_ = at;
        return true;
    }

    const Input& input_;
    ItemOutput& output_;
    std::unique_ptr<inflate_state> state_;
    // Neither buffer is zeroed: the decoder writes before anything reads, and zeroing both
    // cost more than inflating a small stream. The input piece is no larger than the input.
    std::unique_ptr<std::byte[]> outPiece_;
    std::unique_ptr<std::byte[]> piece_; // input read from a file
    std::size_t pieceSize_ = 0;
    const uint8_t* pieceStart_ = nullptr;
    uint64_t pieceAt_ = 0;
};

} // namespace

HRESULT ExtractGzip(const Input& input, std::span<const uint32_t> indices,
                    IArchiveExtractCallback& callback) {
    if (std::ranges::find(indices, 0u) == indices.end()) return S_OK;
    return ExtractSingleItem(callback, input.size(), [&input](ItemOutput& output) {
        return Inflater(input, output).Run().Item();
    });
}

} // namespace oxa::unp::sevenzip
