// Decodes a generated ACE archive of about 50 MB in process, and times `unace t` on the same
// archive in the same run; prints both, the throughput and the ratio.
//   unpacker_ace_bench [MEGABYTES] [WALK_COMMAND]
// WALK_COMMAND, when given, is timed too with the archive's path appended (for example
// "build/tools/unpwalk/unpwalk ACE").
#include "ace/decoder.h"
#include "ace_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

using namespace oxa::acetest;
namespace ace = oxa::unp::ace;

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
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::string walk = argc > 2 ? argv[2] : "";
    char dir[] = "/tmp/ace-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string archivePath = std::string(dir) + "/bench.ace";

    // Items of 5 MB: typical of real archives, and the peer's per-item work is counted too.
    std::vector<Entry> entries;
    std::size_t total = 0;
    for (std::uint32_t i = 0; total < megabytes * 1000000; ++i) {
        Entry e;
        e.name = "part" + std::to_string(i) + ".dat";
        e.data = MixedData(5000000, i + 1);
        total += e.data.size();
        entries.push_back(std::move(e));
    }
    std::vector<Bytes> packed;
    const Bytes archive = BuildArchive(entries, {}, &packed);
    {
        std::ofstream f(archivePath, std::ios::binary);
        f.write(reinterpret_cast<const char*>(archive.data()),
                static_cast<std::streamsize>(archive.size()));
    }

    bool ok = true;
    const double ours = BestOf([&] {
        ace::Decoder decoder;
        Bytes out(65536);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            ace::SpanInput input(packed[i]);
            const std::uint32_t size = static_cast<std::uint32_t>(entries[i].data.size());
            if (!decoder.StartItem({1, 20, size, false}, input)) ok = false;
            uLong crc = crc32(0L, Z_NULL, 0);
            for (;;) {
                auto r = decoder.Read(out);
                if (!r) {
                    ok = false;
                    break;
                }
                if (*r == 0) break;
                crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(*r));
            }
            if (~static_cast<std::uint32_t>(crc) != AceCrc(entries[i].data)) ok = false;
        }
    });
    const double peer = BestOf([&] { ok = Run("unace t -y " + archivePath) == 0 && ok; });
    const double mb = static_cast<double>(total) / 1e6;
    std::printf("archive: %zu items, %.1f MB unpacked, %.1f MB packed\n", entries.size(), mb,
                static_cast<double>(archive.size()) / 1e6);
    std::printf("%-28s %8s %10s %8s\n", "", "seconds", "MB/s", "ratio");
    std::printf("%-28s %8.3f %10.1f %8.2f\n", "unace t", peer, mb / peer, 1.0);
    std::printf("%-28s %8.3f %10.1f %8.2f\n", "decoder + CRC (in process)", ours, mb / ours,
                ours / peer);
    if (!walk.empty()) {
        const double w = BestOf([&] { ok = Run(walk + " " + archivePath) == 0 && ok; });
        std::printf("%-28s %8.3f %10.1f %8.2f\n", "walk command", w, mb / w, w / peer);
    }
    std::remove(archivePath.c_str());
    rmdir(dir);
    if (!ok) std::printf("ERROR: a decode or the peer failed\n");
    return ok ? 0 : 1;
}
