// Fuzzes container detection: magics at the start, the PE overlay search with every header
// validator, the embedded-executable walk and the cpio probe.
#include "oxa/classify/archive_detect.h"
#include "oxa/classify/archive_probes.h"
#include "oxa/classify/classify_limits.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
constexpr std::size_t kMaxInput = 1 << 17;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    using namespace oxa::classify;
    const std::vector<std::byte> copy(reinterpret_cast<const std::byte*>(data),
                                      reinterpret_cast<const std::byte*>(data) + size);
    const ByteView view(copy);
    const SpanSource source(view);
    if (const auto match = DetectArchive(source); match && match->offset >= size && size > 0)
        __builtin_trap();
    for (const EmbeddedImage& image : FindEmbeddedExecutables(source))
        if (image.offset >= size || image.extent > size - image.offset) __builtin_trap();
    // Every validator on its own, as if a candidate had been found at the start.
    namespace P = probes;
    (void)P::IsZipLocalHeader(view, size);
    (void)P::IsRar4(view);
    (void)P::IsRar5(view);
    (void)P::Is7z(view, size);
    (void)P::IsMsCab(view, size);
    (void)P::IsArj(view);
    (void)P::IsAce(view);
    (void)P::IsNsisFirstHeader(view, size);
    (void)IsCpioArchive(view, view);
    return 0;
}
