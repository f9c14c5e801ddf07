// LZMA-alone decoding with liblzma. The 13-byte header is checked here before the decoder
// sees it: the format's producers may write "unknown" (all ones) as the size and end the
// stream with a marker instead, but the loader must know how much to allocate before it
// decodes, so only streams that state their real size are accepted.
#include "module_file/module_file_format.h"
#include "module_file/module_file_limits.h"
#include "module_file/module_file_loader.h"
#include "oxa/bytes/endian.h"
#include "oxa/platform/large_memory.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <lzma.h>
#include <memory>
#include <new>

namespace oxa::engine::module_file {
namespace {

struct StreamCloser {
    void operator()(lzma_stream* stream) const { lzma_end(stream); }
};

LoadFailure Fail(LoadError error, std::string message) {
    return {error, std::move(message)};
}

// liblzma's dictionary is as large as the payload (megabytes, each page touched once): huge
// pages spare a fault per 4 KiB, which on a large base cost as much as decoding.
void* DecoderAllocate(void*, std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    const std::size_t bytes = std::max<std::size_t>(count * size, 1);
    void* block = std::malloc(bytes);
    if (block != nullptr && bytes >= platform::kLargeBlockBytes)
        platform::AdviseHugePages(block, bytes);
    return block;
}
void DecoderFree(void*, void* block) {
    std::free(block);
}
constexpr lzma_allocator kDecoderAllocator{DecoderAllocate, DecoderFree, nullptr};

// The payload's first step of growth; each later step doubles it.
constexpr std::uint64_t kFirstOutputBytes = 64 << 10;

// The stream's header with the dictionary cut to `bytes`. A match reaches back only into
// bytes already decoded, so a dictionary larger than the payload is never used; cutting it
// keeps liblzma from allocating what a header claims (256 MiB for a 1 KiB payload).
std::array<std::uint8_t, kLzmaHeaderBytes>
HeaderWithDictionary(std::span<const std::uint8_t> stream, std::uint64_t bytes) {
    std::array<std::uint8_t, kLzmaHeaderBytes> header{};
    std::copy_n(stream.begin(), kLzmaHeaderBytes, header.begin());
    const auto dictionary = static_cast<std::uint32_t>(bytes);
    for (std::size_t i = 0; i < 4; ++i)
        header[1 + i] = static_cast<std::uint8_t>(dictionary >> (8 * i));
    return header;
}

} // namespace

Expected<std::vector<std::uint8_t>, LoadFailure>
DecodeLzmaAlone(std::span<const std::uint8_t> stream, std::uint64_t maxPayload) {
    maxPayload = std::min(maxPayload, kMaxPayloadBytes);
    if (stream.size() < kLzmaHeaderBytes)
        return Unexpected(
            Fail(LoadError::StreamTruncated, "LZMA stream of " + std::to_string(stream.size()) +
                                                 " bytes is shorter than its 13-byte header"));
    const std::uint64_t size =
        bytes::Le64(std::as_bytes(stream.subspan(kLzmaPropertyBytes, kLzmaSizeBytes)).data());
    if (size == kLzmaUnknownSize)
        return Unexpected(
            Fail(LoadError::UnknownSize, "LZMA header gives no uncompressed size (unknown)"));
    if (size >= (std::uint64_t{1} << 32) || size > maxPayload)
        return Unexpected(Fail(LoadError::SizeTooLarge,
                               "LZMA uncompressed size " + std::to_string(size) +
                                   " exceeds the limit of " + std::to_string(maxPayload)));

    const std::uint32_t dictionary =
        bytes::Le32(std::as_bytes(stream.subspan(1, 4)).data()); // after the property byte
    if (dictionary > kLzmaMemoryLimit)
        return Unexpected(Fail(LoadError::DecoderFailure, "LZMA dictionary of " +
                                                              std::to_string(dictionary) +
                                                              " bytes exceeds the limit of " +
                                                              std::to_string(kLzmaMemoryLimit)));

    std::vector<std::uint8_t> payload;
    try {
        payload.reserve(static_cast<std::size_t>(size));
        platform::AdviseHugePages(payload.data(), payload.capacity());
    } catch (const std::bad_alloc&) {
        return Unexpected(
            Fail(LoadError::OutOfMemory, "cannot allocate " + std::to_string(size) + " bytes"));
    }

    const auto header = HeaderWithDictionary(stream, std::min<std::uint64_t>(dictionary, size));

    lzma_stream raw = LZMA_STREAM_INIT;
    raw.allocator = &kDecoderAllocator;
    if (lzma_alone_decoder(&raw, kLzmaMemoryLimit) != LZMA_OK)
        return Unexpected(Fail(LoadError::OutOfMemory, "cannot set up the LZMA decoder"));
    std::unique_ptr<lzma_stream, StreamCloser> decoder(&raw);
    // The payload grows within its reservation as the stream fills it, so that a damaged
    // stream stating megabytes stops after touching only what it decoded.
    const auto grow = [&payload, &raw, size] {
        const std::size_t done = payload.size();
        payload.resize(static_cast<std::size_t>(
            std::min<std::uint64_t>(size, std::max<std::uint64_t>(kFirstOutputBytes, 2 * done))));
        raw.next_out = payload.data() + done;
        raw.avail_out = payload.size() - done;
    };
    // liblzma makes no progress without output space, even for an empty payload; the stated
    // size still bounds what the decoder writes.
    std::uint8_t spare = 0;
    if (size == 0) {
        raw.next_out = &spare;
        raw.avail_out = 1;
    } else {
        grow();
    }
    raw.next_in = header.data();
    raw.avail_in = header.size();
    lzma_ret ret = lzma_code(&raw, LZMA_RUN);
    if (ret == LZMA_OK) {
        raw.next_in = stream.data() + kLzmaHeaderBytes;
        raw.avail_in = stream.size() - kLzmaHeaderBytes;
        ret = lzma_code(&raw, LZMA_FINISH);
        while (ret == LZMA_OK && raw.avail_out == 0 && payload.size() < size) {
            grow();
            ret = lzma_code(&raw, LZMA_FINISH);
        }
    }
    if (ret != LZMA_STREAM_END)
        return Unexpected(Fail(LoadError::DecoderFailure,
                               "LZMA decoder stopped after " + std::to_string(raw.total_out) +
                                   " of " + std::to_string(size) + " bytes (code " +
                                   std::to_string(static_cast<int>(ret)) + ")"));
    if (raw.total_out != size)
        return Unexpected(Fail(LoadError::DecoderFailure,
                               "LZMA stream ended after " + std::to_string(raw.total_out) + " of " +
                                   std::to_string(size) + " bytes"));
    return payload;
}

} // namespace oxa::engine::module_file
