#include "module_file/module_file_loader.h"

#include "module_file/module_file_format.h"
#include "module_file/module_file_limits.h"
#include "module_file/payload_cache.h"
#include "oxa/bytes/endian.h"
#include "oxa/platform/file.h"
#include "oxa/platform/large_memory.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace oxa::engine::module_file {
namespace {

LoadFailure Fail(LoadError error, std::string message) {
    return {error, std::move(message)};
}

// The caller has checked that the four bytes lie inside `bytes`.
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return bytes::Le32(std::as_bytes(bytes.subspan(offset, 4)).data());
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string ByteText(std::uint8_t value) {
    char text[16];
    if (value >= 0x20 && value < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", value);
    else
        std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::uint32_t CheckValue(const Primitives& primitives, std::span<const std::uint8_t> bytes) {
    std::uint32_t state = 0;
    // The primitive takes 32-bit lengths; the payload and file caps keep every span below
    // 2^32, and the loop keeps this correct whatever the caller passes.
    constexpr std::size_t kStep = std::size_t{1} << 30;
    for (std::size_t at = 0; at < bytes.size(); at += kStep) {
        const std::size_t n = std::min(kStep, bytes.size() - at);
        primitives.crc32Update(&state, bytes.data() + at, static_cast<std::uint32_t>(n));
    }
    return state;
}

// Bytes 0..13: the product tag, the kind word position by position, the blank.
std::optional<LoadFailure> CheckPreamble(std::span<const std::uint8_t> file) {
    if (file.size() < kMinFileBytes)
        return Fail(LoadError::TooShort, "file of " + std::to_string(file.size()) +
                                             " bytes is shorter than the minimum of " +
                                             std::to_string(kMinFileBytes));
    if (std::memcmp(file.data(), kProductTag.data(), kProductTag.size()) != 0)
        return Fail(LoadError::BadTag, "product tag is not \"OxaMotor \"");
    for (std::size_t i = 0; i < kKindLength; ++i) {
        const char c = static_cast<char>(file[kKindOffset + i]);
        if (kKindAllowed[i].find(c) == std::string_view::npos)
            return Fail(LoadError::BadKind, "kind word byte " + std::to_string(kKindOffset + i) +
                                                " is " + ByteText(static_cast<std::uint8_t>(c)) +
                                                ", not one of \"" + std::string(kKindAllowed[i]) +
                                                "\"");
    }
    if (file[kBlankOffset] != ' ') return Fail(LoadError::BadKind, "byte 13 is not a blank");
    return std::nullopt;
}

// Deciphers the head and joins it with the plain tail.
Expected<std::vector<std::uint8_t>, LoadFailure>
BuildBody(std::span<const std::uint8_t> file, const Primitives& primitives, const PublicKey& key) {
    std::array<std::uint8_t, kRsaBlockBytes> exponent{};
    exponent[0] = static_cast<std::uint8_t>(key.exponent & 0xFF);
    std::array<std::uint8_t, kRsaBlockBytes> head{};
    if (!RSADecipher(file.subspan(kHeadOffset, kHeadBytes), head, kHeadPlainBytes, key.modulus,
                     exponent, primitives.modExp))
        return Unexpected(Fail(LoadError::DecoderFailure, "head cannot be deciphered"));

    std::vector<std::uint8_t> body;
    try {
        body.reserve(kHeadPlainBytes + (file.size() - kTailOffset));
        platform::AdviseHugePages(body.data(), body.capacity());
    } catch (const std::bad_alloc&) {
        return Unexpected(Fail(LoadError::OutOfMemory, "cannot allocate the body"));
    }
    body.insert(body.end(), head.begin(), head.begin() + kHeadPlainBytes);
    body.insert(body.end(), file.begin() + kTailOffset, file.end());
    return body;
}

} // namespace

namespace {

// The decoded size the stream header states (the decoder refuses a stream that ends short of
// it), or 0 when the body is too short to hold a header.
std::uint64_t StatedPayloadBytes(std::span<const std::uint8_t> body) {
    if (body.size() < kBodyStreamOffset + kLzmaHeaderBytes) return 0;
    return bytes::Le64(
        std::as_bytes(body.subspan(kBodyStreamOffset + kLzmaPropertyBytes, kLzmaSizeBytes)).data());
}

Expected<std::vector<std::uint8_t>, LoadFailure> Decode(std::span<const std::uint8_t> file,
                                                        const Primitives& primitives,
                                                        const PublicKey& key, std::string_view path,
                                                        PayloadCacheUse* cacheUse) {
    if (auto refused = CheckPreamble(file)) return Unexpected(std::move(*refused));
    const std::uint32_t expectedBody = ReadLe32(file, kBodyCheckOffset);

    auto body = BuildBody(file, primitives, key);
    if (!body) return Unexpected(body.error());
    const std::uint32_t actualBody = CheckValue(primitives, *body);
    if (actualBody != expectedBody)
        return Unexpected(Fail(LoadError::BodyCheck, "body check value " + Hex(actualBody) +
                                                         " differs from the stored " +
                                                         Hex(expectedBody)));

    const std::uint32_t expectedPayload = ReadLe32(*body, kBodyPayloadCheckOffset);
    const PayloadKey cacheKey{expectedBody, expectedPayload, StatedPayloadBytes(*body)};
    const bool cacheable = cacheUse != nullptr && cacheKey.payloadBytes >= kCachedPayloadMinBytes;
    if (cacheable) {
        auto kept = cacheUse->cache.Find(path, cacheKey);
        if (kept && CheckValue(primitives, *kept) == expectedPayload) {
            cacheUse->taken = true;
            return std::move(*kept);
        }
    }
    // The size field at body offset 8 is not trusted: the stream header decides how much is
    // decoded, and the payload check decides whether that is what the producer packed.
    auto payload = DecodeLzmaAlone(std::span(*body).subspan(kBodyStreamOffset));
    if (!payload) return Unexpected(payload.error());
    const std::uint32_t actualPayload = CheckValue(primitives, *payload);
    if (actualPayload != expectedPayload)
        return Unexpected(
            Fail(LoadError::PayloadCheck, "payload check value " + Hex(actualPayload) +
                                              " differs from the stored " + Hex(expectedPayload)));
    if (cacheable) cacheUse->cache.Store(path, cacheKey, *payload);
    return payload;
}

} // namespace

Expected<std::vector<std::uint8_t>, LoadFailure> DecodeContainer(std::span<const std::uint8_t> file,
                                                                 const Primitives& primitives,
                                                                 const PublicKey& key) {
    return Decode(file, primitives, key, {}, nullptr);
}

Expected<std::vector<std::uint8_t>, LoadFailure> DecodeContainerFile(const std::string& path,
                                                                     const Primitives& primitives,
                                                                     const PublicKey& key,
                                                                     PayloadCacheUse* cacheUse) {
    // Containers are found by their product folder, which may be reached through links; only
    // regular files are read.
    auto file = platform::OpenForScan(path);
    if (!file)
        return Unexpected(
            Fail(file.error().code == ENOENT ? LoadError::FileMissing : LoadError::FileUnreadable,
                 file.error().message));
    const auto size = file->Size();
    if (!size) return Unexpected(Fail(LoadError::FileUnreadable, size.error().message));
    if (*size > kMaxContainerFileBytes)
        return Unexpected(Fail(LoadError::FileTooLarge, path + ": " + std::to_string(*size) +
                                                            " bytes exceed the container limit"));
    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(*size));
        platform::AdviseHugePages(bytes.data(), bytes.capacity());
        bytes.resize(static_cast<std::size_t>(*size));
    } catch (const std::bad_alloc&) {
        return Unexpected(Fail(LoadError::OutOfMemory, path + ": cannot allocate"));
    }
    const auto got = file->ReadAt(0, std::as_writable_bytes(std::span(bytes)));
    if (!got) return Unexpected(Fail(LoadError::FileUnreadable, got.error().message));
    if (*got != bytes.size())
        return Unexpected(Fail(LoadError::FileUnreadable, path + ": short read"));
    return Decode(bytes, primitives, key, path, cacheUse);
}

bool ContainerLoader::LoadContainer(const char* path) {
    payload_ = {};
    fromCache_ = false;
    if (!path) return false;
    try {
        std::optional<PayloadCacheUse> cacheUse;
        if (cache_ != nullptr) cacheUse.emplace(PayloadCacheUse{*cache_});
        auto payload =
            DecodeContainerFile(path, primitives_, key_, cacheUse ? &*cacheUse : nullptr);
        if (!payload) return false;
        payload_ = std::move(*payload);
        fromCache_ = cacheUse && cacheUse->taken;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace oxa::engine::module_file
