// Walks an ARJ archive of about 100 MB (method 1 unless told otherwise, made by `arj` from the
// shared libraries in /usr/lib/x86_64-linux-gnu, in parts of 5 MB) through the reader in
// process, items into buffers, CRC checked; and times `arj t` and `7z t` on the same archive
// in the same run. Prints each time, the throughput and our ratio to each peer.
//   unpacker_arj_bench [MEGABYTES] [METHOD]
#include "arj/arj_reader.h"
#include "walk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

double Seconds(auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three, to keep page-cache and scheduling noise out of the figures.
double BestOf(auto&& f) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, Seconds(f));
    return best;
}

int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace

int main(int argc, char** argv) {
    const unsigned megabytes =
        argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 100;
    const std::string method = argc > 2 ? argv[2] : "1";
    char dir[] = "/tmp/arj-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string folder = dir;
    const std::string archive = folder + "/bench.arj";
    const std::string make =
        "cd " + folder + " && mkdir src && find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f " +
        "-size +100k | sort | xargs cat 2>/dev/null | head -c " + std::to_string(megabytes) +
        "000000 | split -b 5000000 - src/part && cd src && arj a -y -m" + method +
        " ../bench.arj '*'";
    if (Run(make) != 0) {
        std::fprintf(stderr, "could not make the archive: %s\n", make.c_str());
        return 1;
    }

    bool ok = true;
    std::uint64_t bytes = 0;
    const double ours = BestOf([&] {
        oxa::unp::kit::WalkOptions options;
        options.maxItemSize = 64 << 20;
        options.tempFolder = folder;
        const auto walk = oxa::unp::kit::WalkPath(&oxa::unp::OpenArj, archive, options);
        bytes = 0;
        for (const auto& item : walk.items) {
            if (item.code != OXA_UNP_ITEM) ok = false;
            bytes += item.bytes.size();
        }
        if (walk.items.empty()) ok = false;
    });
    const double arj = BestOf([&] { Run("arj t -y " + archive); });
    const double sevenZip = BestOf([&] { Run("7z t " + archive); });
    Run("rm -rf " + folder);

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("ARJ method %s, %.1f MB unpacked%s\n", method.c_str(), mb,
                ok ? "" : " (ITEMS FAILED)");
    std::printf("  ours (reader walk): %.3f s  %.0f MB/s\n", ours, mb / ours);
    std::printf("  arj t             : %.3f s  %.0f MB/s  ratio ours/arj %.2f\n", arj, mb / arj,
                ours / arj);
    std::printf("  7z t              : %.3f s  %.0f MB/s  ratio ours/7z  %.2f\n", sevenZip,
                mb / sevenZip, ours / sevenZip);
    return ok ? 0 : 2;
}
