// Fuzzes the module file loader from memory. The first byte chooses the entry: even values hand
// the rest to the whole loader (preamble checks, head deciphering, body check), odd values to
// the LZMA-alone decoder directly, since random bytes almost never pass the body check.
#include "../common/sanitizer_options.h"
#include "crc32_two_lane.h"
#include "modexp.h"
#include "module_file/module_file_loader.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {
// Decoded sizes are capped well below the loader's limit so that the fuzzer's memory limit
// measures leaks, not the legitimate allocation of a large stated size. 256 KiB passes the
// payload's growth steps (64 KiB, then doubling) and a dictionary wrapping several times;
// a larger cap only made the sanitizer map and poison megabytes for inputs of a few bytes.
constexpr std::uint64_t kFuzzMaxPayload = std::uint64_t{1} << 18;
constexpr std::size_t kMaxInput = 1 << 20;
} // namespace

OXA_FUZZ_SANITIZER_OPTIONS("")

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    namespace ct = oxa::engine::module_file;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const ct::Primitives primitives{&oxa::hal::CRC32UpdateSliced, &oxa::hal::ModExpImpl};
    if (data[0] % 2 == 0)
        (void)ct::DecodeContainer(input, primitives, ct::EnginePublicKey());
    else
        (void)ct::DecodeLzmaAlone(input, kFuzzMaxPayload);
    return 0;
}
