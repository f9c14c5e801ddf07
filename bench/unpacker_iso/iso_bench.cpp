// Walks a Joliet image of about 200 MB (made by genisoimage from the shared libraries in
// /usr/lib/x86_64-linux-gnu, in files of 5 MB) through the reader in process from the file,
// each item into a buffer released before the next, as the engine takes them; and times `bsdtar
// -xOf` and `7z t` on the same image in the same run. Prints each time, the throughput and our
// ratio to each peer.
//   unpacker_iso_bench [MEGABYTES]
#include "../common/best_of.h"
#include "core/container.h"
#include "iso/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using oxa::bench::BestOf;

int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main(int argc, char** argv) {
    const unsigned megabytes =
        argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 200;
    char dir[] = "/tmp/iso-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string folder = dir;
    const std::string image = folder + "/bench.iso";
    const std::string make =
        "cd " + folder + " && mkdir src && find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f " +
        "-size +100k | sort | xargs cat 2>/dev/null | head -c " + std::to_string(megabytes) +
        "000000 | split -b 5000000 - src/part && genisoimage -quiet -J -o bench.iso src";
    if (Run(make) != 0) {
        std::fprintf(stderr, "could not make the image: %s\n", make.c_str());
        return 1;
    }

    bool ok = true;
    std::uint64_t bytes = 0;
    const double ours = BestOf([&] {
        oxa::unp::OpenRequest request;
        auto input = oxa::unp::Input::FromFile(image, 0);
        if (!input) {
            ok = false;
            return;
        }
        request.input = *input;
        request.sink.maxItemSize = 64 << 20;
        request.sink.tempName = [&](int32_t i) { return folder + "/item" + std::to_string(i); };
        const auto container = oxa::unp::OpenIso(request);
        if (!container) {
            ok = false;
            return;
        }
        bytes = 0;
        for (int32_t index = 0;; ++index) {
            const oxa::unp::ItemResult item = container->Item(index);
            if (item.code == OXA_UNP_END) break;
            if (item.code != OXA_UNP_ITEM || !item.buffer) ok = false;
            bytes += item.buffer.size();
        }
        if (bytes == 0) ok = false;
    });
    const double bsdtar = BestOf([&] { Run("bsdtar -xOf " + image); });
    const double sevenZip = BestOf([&] { Run("7z t " + image); });
    Run("rm -rf " + folder);

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("ISO 9660 (Joliet), %.1f MB in files%s\n", mb, ok ? "" : " (ITEMS FAILED)");
    std::printf("  ours (reader walk): %.3f s  %.0f MB/s\n", ours, mb / ours);
    std::printf("  bsdtar -xOf       : %.3f s  %.0f MB/s  ratio ours/bsdtar %.2f\n", bsdtar,
                mb / bsdtar, ours / bsdtar);
    std::printf("  7z t              : %.3f s  %.0f MB/s  ratio ours/7z     %.2f\n", sevenZip,
                mb / sevenZip, ours / sevenZip);
    return ok ? 0 : 2;
}
