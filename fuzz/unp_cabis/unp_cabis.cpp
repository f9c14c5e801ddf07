// The CABIS family: the header check alone over every input, then the whole reader over the
// input written as a one-file cabinet set (libunshield reads files by name only), delivering
// into buffers or temporary files. libunshield only ever sees headers that passed the check;
// a crash here is a read the check does not mirror.
#include "../common/unp_reader_fuzzer.h"
#include "oxa/bytes/byte_view.h"
#include "oxa/platform/file.h"
#include "unshield/cabis_family.h"
#include "unshield/header_check.h"

#include <fcntl.h>
#include <string>

namespace {

// The set's folder, apart from the items' folder whose leftovers are counted.
const std::string& CabinetPath() {
    static const oxa::fuzz::ScratchFolder set("/tmp/oxa_unp_fuzz_set_");
    static const std::string path = set.path() + "/data1.cab";
    return path;
}

// The cabinet file, kept open and rewritten for every input (opening, buffering and closing a
// stream per input cost a fifth of the run).
void WriteCabinet(std::span<const std::uint8_t> data) {
    static const oxa::platform::File file = [] {
        auto opened = oxa::platform::OpenFile(CabinetPath(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (!opened) std::abort();
        return std::move(*opened);
    }();
    if (!file.WriteAt(0, std::as_bytes(data)) || !file.Truncate(data.size())) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > oxa::fuzz::kMaxReaderInput) return 0;
    std::string why;
    (void)oxa::unp::unshield::CheckHeader(oxa::bytes::ByteView::Of(data, size), &why);

    WriteCabinet({data, size});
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
