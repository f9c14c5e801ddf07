// Decoded payloads of large containers kept from one engine start to the next, so that a large
// signature base is LZMA-decoded once after it changes instead of at every start (the decode
// is most of a large base's load time).
//
// An entry is looked up by the container's path and used only when it carries what the
// container's signed head states (payload check value and size) and the file's body check
// value, and when its bytes pass the payload check as a decoded payload must. Entries live in
// the user's private cache folder (platform::UserCacheFolder), so an entry is trusted as far as
// this user's own files are. Any entry that does not fit is ignored and replaced.
#pragma once

#include "module_file/module_file_loader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oxa::engine::module_file {

// Smaller payloads decode in a few milliseconds: keeping them would cost more than it saves.
inline constexpr std::uint64_t kCachedPayloadMinBytes = std::uint64_t{1} << 20;

// What an entry must match: the signed head's payload check value and decoded size, and the
// check value of the body it was decoded from.
struct PayloadKey {
    std::uint32_t bodyCheck = 0;
    std::uint32_t payloadCheck = 0;
    std::uint64_t payloadBytes = 0;
    bool operator==(const PayloadKey&) const = default;
};

class PayloadCache {
  public:
    // Entries in `folder`, taken as it is.
    explicit PayloadCache(std::string folder) : folder_(std::move(folder)) {}

    // Entries in the user's private cache folder under the temporary base; the folder is made
    // when the first entry is kept, and a folder that is not private is never used.
    static PayloadCache ForUser();

    // The payload kept for `containerPath` when its entry matches `key`; the caller checks
    // the bytes against the payload check value before using them.
    std::optional<std::vector<std::uint8_t>> Find(std::string_view containerPath,
                                                  const PayloadKey& key) const;

    // Keeps `payload` (already checked against `key`) for `containerPath`, replacing what was
    // kept for it. Best effort: a failure keeps nothing new and is not an error of the load.
    void Store(std::string_view containerPath, const PayloadKey& key,
               std::span<const std::uint8_t> payload) const;

    // The name of the entry for `containerPath` in the folder (one entry per container path).
    static std::string EntryName(std::string_view containerPath);

  private:
    PayloadCache() = default;
    std::optional<std::string> Folder(bool create) const;

    std::string folder_;   // a fixed folder, or
    std::string userBase_; // the temporary base whose user cache folder is used
};

} // namespace oxa::engine::module_file
