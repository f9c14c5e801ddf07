#include "container_writer.h"

#include "lzma_encode.h"
#include "module_file/module_file_format.h"

#include <algorithm>
#include <array>

namespace oxa::oxabase {
namespace ct = oxa::engine::module_file;
namespace {

void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t CheckValue(TCRC32Update crc32Update, std::span<const std::uint8_t> bytes) {
    std::uint32_t state = 0;
    crc32Update(&state, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return state;
}

} // namespace

std::optional<Kind> ParseKind(std::string_view name) {
    if (name == "Base") return Kind::Base;
    if (name == "Lib") return Kind::Lib;
    if (name == "Upd") return Kind::Upd;
    return std::nullopt;
}

std::string KindWord(Kind kind) {
    switch (kind) {
    case Kind::Base:
        return "Base";
    case Kind::Lib:
        return "Lib ";
    case Kind::Upd:
        return "Upd ";
    }
    return "Lib ";
}

std::expected<std::vector<std::uint8_t>, std::string> SealBody(std::span<const std::uint8_t> body,
                                                               const PrivateKey& key,
                                                               std::string_view kindWord,
                                                               TCRC32Update crc32Update) {
    if (body.size() < ct::kHeadPlainBytes)
        return std::unexpected(std::string("the body is shorter than 1,020 bytes"));
    if (kindWord.size() != ct::kKindLength)
        return std::unexpected(std::string("the kind word must be four bytes"));
    const std::uint32_t bodyCheck = CheckValue(crc32Update, body);

    std::array<std::uint8_t, 1024> head{};
    std::copy_n(body.begin(), ct::kHeadPlainBytes, head.begin());
    auto enciphered = EncipherBlock(key, head);
    if (!enciphered) return std::unexpected(enciphered.error());

    std::vector<std::uint8_t> file(ct::kTailOffset);
    std::copy(ct::kProductTag.begin(), ct::kProductTag.end(), file.begin());
    std::copy(kindWord.begin(), kindWord.end(), file.begin() + ct::kKindOffset);
    file[ct::kBlankOffset] = ' ';
    PutLe32(file.data() + ct::kBodyCheckOffset, bodyCheck);
    std::copy(enciphered->begin(), enciphered->end(), file.begin() + ct::kHeadOffset);
    file.insert(file.end(), body.begin() + ct::kHeadPlainBytes, body.end());
    return file;
}

std::expected<std::vector<std::uint8_t>, std::string>
BuildContainer(std::span<const std::uint8_t> payload, const PrivateKey& key,
               const PackOptions& options, TCRC32Update crc32Update) {
    if (options.kindWord.size() != ct::kKindLength)
        return std::unexpected(std::string("the kind word must be four bytes"));
    if (payload.size() > 0xFFFFFFFFu)
        return std::unexpected(std::string("payloads of 4 GiB or more cannot be packed"));
    auto stream = EncodeLzmaAlone(payload, options.unknownSize);
    if (!stream) return std::unexpected(stream.error());

    std::uint32_t payloadCheck = CheckValue(crc32Update, payload);
    if (options.badPayloadCheck) payloadCheck ^= 1;
    std::vector<std::uint8_t> body(ct::kBodyStreamOffset);
    PutLe32(body.data() + ct::kBodyPayloadCheckOffset, payloadCheck);
    PutLe32(body.data() + ct::kBodyPayloadSizeOffset,
            options.sizeField.value_or(static_cast<std::uint32_t>(payload.size())));
    body.insert(body.end(), stream->begin(), stream->end());
    // The head always carries 1,020 body bytes: a short body is padded after the stream,
    // where the decoder never reads.
    if (body.size() < ct::kHeadPlainBytes) body.resize(ct::kHeadPlainBytes, 0);
    return SealBody(body, key, options.kindWord, crc32Update);
}

} // namespace oxa::oxabase
