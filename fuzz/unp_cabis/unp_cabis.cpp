// The CABIS family: the header check alone over every input, then the whole reader over the
// input written as a one-file cabinet set (libunshield reads files by name only), delivering
// into buffers or temporary files. libunshield only ever sees headers that passed the check;
// a crash here is a read the check does not mirror.
#include "../common/unp_reader_fuzzer.h"
#include "oxa/bytes/byte_view.h"
#include "unshield/cabis_family.h"
#include "unshield/header_check.h"

#include <cstdio>
#include <string>

namespace {

// The set's folder, apart from the items' folder whose leftovers are counted.
const std::string& CabinetPath() {
    static const std::string path = [] {
        char name[] = "/tmp/oxa_unp_fuzz_set_XXXXXX";
        if (mkdtemp(name) == nullptr) std::abort();
        return std::string(name) + "/data1.cab";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > oxa::fuzz::kMaxReaderInput) return 0;
    std::string why;
    (void)oxa::unp::unshield::CheckHeader(oxa::bytes::ByteView::Of(data, size), &why);

    std::FILE* out = std::fopen(CabinetPath().c_str(), "wb");
    if (out == nullptr) std::abort();
    const bool written = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0 || !written) std::abort();
    oxa::unp::kit::WalkOptions options;
    options.delivery =
        size % 2 == 0 ? oxa::unp::kit::Delivery::Buffers : oxa::unp::kit::Delivery::Files;
    options.maxItemSize = oxa::fuzz::kFuzzMaxItemSize;
    options.maxCalls = oxa::fuzz::kFuzzMaxCalls;
    options.tempFolder = oxa::fuzz::ReaderTempFolder();
    const auto walk = oxa::unp::kit::WalkPath(&oxa::unp::OpenCabIs, CabinetPath(), options);
    if (walk.leftovers != 0) std::abort(); // a partial file or a stage file escaped
    return 0;
}
