#include "lzma_encode.h"

#include <algorithm>
#include <lzma.h>
#include <memory>

namespace oxa::oxabase {
namespace {

struct StreamEnd {
    void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

constexpr std::uint32_t kPreset = 6;
// The dictionary need not exceed the payload; small dictionaries keep decoding cheap.
constexpr std::uint32_t kMinDictionary = std::uint32_t{1} << 16;

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string>
EncodeLzmaAlone(std::span<const std::uint8_t> payload, bool unknownSize) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, kPreset))
        return std::unexpected(std::string("LZMA preset unsupported"));
    const auto size = static_cast<std::uint64_t>(payload.size());
    options.dict_size = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(size, kMinDictionary, options.dict_size));
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<std::uint8_t> out;
    // Properties byte: (pb * 5 + lp) * 9 + lc, then the dictionary size, then the size.
    out.push_back(static_cast<std::uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc));
    PutLe(out, options.dict_size, 4);
    PutLe(out, unknownSize ? ~std::uint64_t{0} : size, 8);

    lzma_stream raw = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&raw, filters) != LZMA_OK)
        return std::unexpected(std::string("cannot set up the LZMA encoder"));
    std::unique_ptr<lzma_stream, StreamEnd> encoder(&raw);
    raw.next_in = payload.data();
    raw.avail_in = payload.size();
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    for (;;) {
        raw.next_out = chunk.data();
        raw.avail_out = chunk.size();
        const lzma_ret ret = lzma_code(&raw, LZMA_FINISH);
        out.insert(out.end(), chunk.data(), raw.next_out);
        if (ret == LZMA_STREAM_END) return out;
        if (ret != LZMA_OK)
            return std::unexpected("LZMA encoder failed (code " +
                                   std::to_string(static_cast<int>(ret)) + ")");
    }
}

} // namespace oxa::oxabase
