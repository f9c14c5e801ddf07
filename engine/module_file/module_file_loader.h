// The module container loader: turns a container file into its decoded payload.
//
// The loader takes the two primitives it needs as function pointers, so that the engine can
// hand it its service-table entries while tests and tools hand it the primitives' own forms.
#pragma once

#include "module_file/expected.h"
#include "oxa/services.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace oxa::engine::module_file {

struct Primitives {
    TCRC32Update crc32Update = nullptr;
    TModExp modExp = nullptr;
};

// The public half of the container key: a 1,024-byte little-endian modulus and a small
// exponent (only its low byte is used, as the format defines).
struct PublicKey {
    std::span<const std::uint8_t, 1024> modulus;
    std::uint32_t exponent = 0;
};

// The compiled-in key (generated at build time from the configured key file).
PublicKey EnginePublicKey();

// Why a container was refused; the loader answers only "false", the tools print the message.
enum class LoadError {
    FileMissing,
    FileUnreadable,
    FileTooLarge,
    TooShort,
    BadTag,
    BadKind,
    BodyCheck,
    StreamTruncated,
    UnknownSize,
    SizeTooLarge,
    OutOfMemory,
    DecoderFailure,
    PayloadCheck,
};

struct LoadFailure {
    LoadError error;
    std::string message; // one line naming the check, e.g. "body check value 0x... != 0x..."
};

// Validates and decodes a whole container held in memory.
Expected<std::vector<std::uint8_t>, LoadFailure> DecodeContainer(std::span<const std::uint8_t> file,
                                                                 const Primitives& primitives,
                                                                 const PublicKey& key);

class PayloadCache;

// A cache of decoded payloads a load may take its payload from, and keep a large decoded one
// in (payload_cache.h).
struct PayloadCacheUse {
    const PayloadCache& cache;
    bool taken = false; // set when the payload came from the cache
};

// Reads a container file whole and decodes it; with `cacheUse`, a payload the cache holds for
// this file's signed contents is taken instead of decoding.
Expected<std::vector<std::uint8_t>, LoadFailure>
DecodeContainerFile(const std::string& path, const Primitives& primitives, const PublicKey& key,
                    PayloadCacheUse* cacheUse = nullptr);

// The engine's view: one payload buffer that each load replaces (ContainerPayload).
class ContainerLoader {
  public:
    ContainerLoader(const Primitives& primitives, const PublicKey& key)
        : primitives_(primitives), key_(key) {}

    // True when the file is a valid container; payload() then holds its decoded payload.
    // On false the payload is empty.
    bool LoadContainer(const char* path);

    // Large payloads are then taken from and kept in `cache`, which must outlive the loads.
    void UsePayloadCache(const PayloadCache* cache) { cache_ = cache; }

    std::span<const std::uint8_t> payload() const { return payload_; }
    bool payloadFromCache() const { return fromCache_; }
    void ClearPayload() { payload_ = {}; }

  private:
    Primitives primitives_;
    PublicKey key_;
    const PayloadCache* cache_ = nullptr;
    std::vector<std::uint8_t> payload_;
    bool fromCache_ = false;
};

// The public-key operation over consecutive 1,024-byte blocks of `source`: each block yields
// 1,023 bytes of output until `length` bytes are written to `destination`. `source` must hold
// one block per started 1,023 bytes of output.
[[nodiscard]] bool RSADecipher(std::span<const std::uint8_t> source,
                               std::span<std::uint8_t> destination, std::uint32_t length,
                               std::span<const std::uint8_t, 1024> modulus,
                               std::span<const std::uint8_t, 1024> exponent, TModExp modExp);

// Decodes an LZMA-alone stream whose header carries the real size (below 2^32 and at most
// maxPayload, itself at most kMaxPayloadBytes). Bytes after the end of the stream are ignored.
Expected<std::vector<std::uint8_t>, LoadFailure>
DecodeLzmaAlone(std::span<const std::uint8_t> stream, std::uint64_t maxPayload = ~std::uint64_t{0});

} // namespace oxa::engine::module_file
