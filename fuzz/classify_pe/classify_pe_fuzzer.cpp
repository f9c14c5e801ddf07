// Fuzzes executable header parsing and object classification: lenient and strict PE parsing,
// RVA conversion at addresses derived from the input, DOS and new-header probes, class flags.
#include "oxa/classify/object_class.h"
#include "oxa/classify/pe_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
constexpr std::size_t kMaxInput = 1 << 17;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    using namespace oxa::classify;
    // An exact-size copy so that any read past the end is caught by the sanitizer.
    const std::vector<std::byte> copy(reinterpret_cast<const std::byte*>(data),
                                      reinterpret_cast<const std::byte*>(data) + size);
    const ByteView view(copy);
    for (const auto strictness : {PeStrictness::kLenient, PeStrictness::kStrict}) {
        const auto image = ParsePe(view, size, strictness);
        if (!image) continue;
        (void)RvaToFileOffset(*image, image->entry_point_rva);
        for (const PeSection& s : image->sections) {
            (void)RvaToFileOffset(*image, s.virtual_address);
            (void)RvaToFileOffset(*image, std::uint64_t{s.virtual_address} + s.virtual_size);
        }
        for (const DataDirectory& d : image->data_directories)
            (void)RvaToFileOffset(*image, d.rva);
        if (image->entry_point_offset && *image->entry_point_offset >= size) __builtin_trap();
    }
    (void)ParseDos(view, size);
    (void)NewExeKindOf(view);
    (void)ClassifyObject({view, size, "com"});
    (void)ClassifyObject({view, size, "vbs"});
    return 0;
}
