#include "sevenzip/lzma_alone.h"

#include "oxa/bytes/cursor.h"
#include "sevenzip/single_item.h"

#include <algorithm>
#include <array>
#include <bit>
#include <lzma.h>
#include <memory>

namespace oxa::unp::sevenzip {
namespace {

// The decoder never uses less.
constexpr uint64_t kSmallestDictionary = 4096;
// The handler takes sizes below 2^56 (or unknown).
constexpr uint64_t kLargestSize = uint64_t{1} << 56;
// liblzma decodes LZMA only with lc + lp <= 4; the format allows more.
constexpr unsigned kLargestLcLp = 4;
// Bytes read and written per step; progress (and so the budget) is told after each step.
constexpr std::size_t kInputStep = 64 * 1024;
constexpr std::size_t kOutputStep = 256 * 1024;

// 2^n or 3 * 2^n bytes from 4 on, or all ones, as the handler checks.
bool HandlerTakesDictionary(uint32_t dictionary) {
    if (dictionary == UINT32_MAX) return true;
    if (dictionary < 4) return false;
    if (std::has_single_bit(dictionary)) return true;
    return dictionary % 3 == 0 && dictionary / 3 >= 2 && std::has_single_bit(dictionary / 3);
}

struct DecoderEnd {
    void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

// How one stream ended.
enum class StreamEnd {
    Finished,      // at its stated size or marker; `consumed` bytes of input were its own
    InputEnded,    // the input ran out first
    DataError,     // the bytes are not a valid stream
    Unsupported,   // a stream liblzma cannot decode (lc + lp above 4)
    CallbackError, // the callback or the output stream answered an error: stop with it
};

struct StreamOutcome {
    StreamEnd end = StreamEnd::DataError;
    uint64_t consumed = 0;
    HRESULT error = S_OK;
};

bool LiblzmaTakes(const LzmaAloneHeader& header) {
    const unsigned lc = header.properties % 9;
    const unsigned lp = header.properties / 9 % 5;
    return lc + lp <= kLargestLcLp;
}

// The 13 bytes at `at`, fewer only at the end of the input; nothing on a read error. Short
// reads before the end are read on, as the handler's buffered reads would be.
std::optional<std::size_t> ReadHeaderBytes(const Input& input, uint64_t at,
                                           std::span<std::byte> bytes) {
    std::size_t have = 0;
    while (have < bytes.size()) {
        const auto got = input.ReadAt(at + have, bytes.subspan(have));
        if (!got) return std::nullopt;
        if (*got == 0) break;
        have += *got;
    }
    return have;
}

class StreamDecoder {
  public:
    StreamDecoder(const Input& input, ItemOutput& output) : input_(input), output_(output) {}

    // Decodes the stream whose header `header` (13 bytes, already parsed) starts at `at`.
    StreamOutcome Decode(uint64_t at, const LzmaAloneHeader& header, uint64_t maxItemSize);

  private:
    const Input& input_;
    ItemOutput& output_;
    // Not zeroed: liblzma and the reads write them before anything reads them.
    std::unique_ptr<std::byte[]> in_ = std::make_unique_for_overwrite<std::byte[]>(kInputStep);
    std::unique_ptr<std::byte[]> outBuffer_ =
        std::make_unique_for_overwrite<std::byte[]>(kOutputStep);
};

StreamOutcome StreamDecoder::Decode(uint64_t at, const LzmaAloneHeader& header,
                                    uint64_t maxItemSize) {
    if (!LiblzmaTakes(header)) return {StreamEnd::Unsupported, 0, S_OK};

    lzma_stream raw = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&raw, UINT64_MAX) != LZMA_OK)
        return {StreamEnd::CallbackError, 0, E_OUTOFMEMORY};
    std::unique_ptr<lzma_stream, DecoderEnd> decoder(&raw);

    // The header as liblzma is shown it: the dictionary cut, the rest as stated.
    std::array<uint8_t, LzmaAloneHeader::kBytes> shown{};
    shown[0] = header.properties;
    const uint32_t dictionary = header.CutDictionary(maxItemSize);
    for (unsigned i = 0; i < 4; ++i)
        shown[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
    for (unsigned i = 0; i < 8; ++i)
        shown[5 + i] = static_cast<uint8_t>(header.size >> (8 * i));

    raw.next_in = shown.data();
    raw.avail_in = shown.size();
    uint64_t next = at + LzmaAloneHeader::kBytes; // the next input byte to read
    bool inputEnded = false;
    for (;;) {
        if (raw.avail_in == 0 && !inputEnded) {
            const auto got = input_.ReadAt(next, std::span(in_.get(), kInputStep));
            if (!got) return {StreamEnd::CallbackError, 0, E_FAIL};
            next += *got;
            inputEnded = *got == 0;
            raw.next_in = reinterpret_cast<const uint8_t*>(in_.get());
            raw.avail_in = *got;
        }
        raw.next_out = reinterpret_cast<uint8_t*>(outBuffer_.get());
        raw.avail_out = kOutputStep;
        const lzma_ret ret = lzma_code(&raw, inputEnded ? LZMA_FINISH : LZMA_RUN);
        const std::size_t produced = kOutputStep - raw.avail_out;
        if (const HRESULT result = output_.Deliver({outBuffer_.get(), produced}); result != S_OK)
            return {StreamEnd::CallbackError, 0, result};
        switch (ret) {
        case LZMA_OK:
            continue;
        case LZMA_STREAM_END:
            // total_in counts the header shown, which has the stated header's length.
            return {StreamEnd::Finished, raw.total_in, S_OK};
        case LZMA_BUF_ERROR:
            return {inputEnded ? StreamEnd::InputEnded : StreamEnd::DataError, 0, S_OK};
        case LZMA_MEM_ERROR:
            return {StreamEnd::CallbackError, 0, E_OUTOFMEMORY};
        case LZMA_OPTIONS_ERROR:
        case LZMA_FORMAT_ERROR:
            return {StreamEnd::Unsupported, 0, S_OK};
        default:
            return {StreamEnd::DataError, 0, S_OK};
        }
    }
}

} // namespace

std::optional<LzmaAloneHeader> LzmaAloneHeader::Parse(std::span<const std::byte> bytes) {
    bytes::Cursor c(bytes::ByteView(bytes.first(std::min<std::size_t>(bytes.size(), kBytes))));
    LzmaAloneHeader header;
    header.properties = c.U8("properties");
    header.dictionary = c.U32le("dictionary size");
    header.size = c.U64le("decoded size");
    if (!c.ok() || header.properties >= 9 * 5 * 5) return std::nullopt;
    if (header.size != kUnknownSize && header.size >= kLargestSize) return std::nullopt;
    if (!HandlerTakesDictionary(header.dictionary)) return std::nullopt;
    return header;
}

uint32_t LzmaAloneHeader::CutDictionary(uint64_t maxItemSize) const {
    const uint64_t decodable = size == kUnknownSize ? maxItemSize : std::min(size, maxItemSize);
    // A power of two, which liblzma and the handler both take; 2^32 could not be stated.
    const uint64_t needed =
        std::bit_ceil(std::clamp(decodable, kSmallestDictionary, uint64_t{1} << 32));
    return needed >= dictionary ? dictionary : static_cast<uint32_t>(needed);
}

HRESULT ExtractLzmaAlone(const Input& input, uint64_t maxItemSize,
                         IArchiveExtractCallback& callback) {
    return ExtractSingleItem(callback, input.size(), [&](ItemOutput& output) -> ItemDecoded {
        StreamDecoder decoder(input, output);
        std::array<std::byte, LzmaAloneHeader::kBytes> bytes{};
        uint64_t at = 0;
        uint64_t streams = 0;
        bool dataAfterEnd = false;
        StreamEnd last = StreamEnd::Finished;
        for (;;) {
            const auto have = ReadHeaderBytes(input, at, bytes);
            if (!have) return {E_FAIL};
            if (*have != bytes.size()) {
                dataAfterEnd = *have != 0;
                break;
            }
            const auto header = LzmaAloneHeader::Parse(bytes);
            if (!header) {
                dataAfterEnd = true;
                break;
            }
            ++streams;
            const StreamOutcome outcome = decoder.Decode(at, *header, maxItemSize);
            last = outcome.end;
            if (outcome.end == StreamEnd::CallbackError) return {outcome.error};
            if (outcome.end != StreamEnd::Finished) break;
            at += outcome.consumed;
        }
        if (streams == 0) return {S_OK, kOpIsNotArc};
        if (last == StreamEnd::InputEnded) return {S_OK, kOpUnexpectedEnd};
        if (last == StreamEnd::Unsupported) return {S_OK, kOpUnsupportedMethod};
        if (dataAfterEnd) return {S_OK, kOpDataAfterEnd};
        if (last == StreamEnd::DataError) return {S_OK, kOpDataError};
        return {S_OK, kOpOk};
    });
}

} // namespace oxa::unp::sevenzip
