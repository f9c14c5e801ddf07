// One check per container format: does a valid header start at the first byte of `at`?
// `at` holds the bytes from the candidate offset on (as many as the caller has, at least
// limits::kProbeBytes when the object has them); `remaining` is the number of object bytes
// from the candidate offset to the end of the object, for extent checks.
#pragma once

#include "oxa/classify/byte_view.h"

#include <cstdint>

namespace oxa::classify::probes {

// Magic only: the formats whose header carries nothing else worth checking, or that the
// engine only looks for at the very start of an object.
[[nodiscard]] bool IsGzip(ByteView at);
[[nodiscard]] bool IsBzip2(ByteView at);
[[nodiscard]] bool IsXz(ByteView at);
[[nodiscard]] bool IsZstd(ByteView at);
[[nodiscard]] bool IsCompress(ByteView at);
// LZMA "alone" has no magic: the default properties byte, a dictionary size that an encoder
// writes (2^n or 3 * 2^(n-1), 64 KiB..1.5 GiB) and a plausible or unknown unpacked size.
[[nodiscard]] bool IsLzmaAlone(ByteView at);
[[nodiscard]] bool IsRpm(ByteView at);
[[nodiscard]] bool IsDeb(ByteView at);
[[nodiscard]] bool IsLzh(ByteView at);
[[nodiscard]] bool IsChm(ByteView at);
[[nodiscard]] bool IsIsCab(ByteView at);
// ISO 9660 or UDF volume descriptors at sector 16, 17 or 18 (2,048-byte sectors).
[[nodiscard]] bool IsIso(ByteView at);
[[nodiscard]] bool HasZipMagic(ByteView at);
[[nodiscard]] bool HasRarMagic(ByteView at);
[[nodiscard]] bool Has7zMagic(ByteView at);

// Validated headers, used for candidates found inside another file.
[[nodiscard]] bool IsZipLocalHeader(ByteView at, std::uint64_t remaining);
[[nodiscard]] bool IsRar4(ByteView at);                        // main header check value
[[nodiscard]] bool IsRar5(ByteView at);                        // main header check value
[[nodiscard]] bool Is7z(ByteView at, std::uint64_t remaining); // start header check value
[[nodiscard]] bool IsMsCab(ByteView at, std::uint64_t remaining);
[[nodiscard]] bool IsArj(ByteView at); // main header check value
[[nodiscard]] bool IsAce(ByteView at); // main header check value
[[nodiscard]] bool IsNsisFirstHeader(ByteView at, std::uint64_t remaining);

} // namespace oxa::classify::probes
