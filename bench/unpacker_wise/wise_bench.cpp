// Decodes about 50 MB of raw deflate streams (zlib level 6 and level 1, 2 MB each) with the
// Wise decoder and with zlib's inflate in the same run, then walks a generated installer of
// the same files through the reader (with CRCs and temporary files) and times python3's zlib
// decoding the same streams; prints the times, throughputs and ratios.
//   unpacker_wise_bench [MEGABYTES]
#include "../common/best_of.h"
#include "installer_writer.h"
#include "walk.h"
#include "wise/inflate.h"
#include "wise/wise_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

using namespace oxa::wisetest;
using oxa::bench::BestOf;
namespace wise = oxa::unp::wise;

namespace {

class Count final : public wise::InflateOutput {
  public:
    bool Put(std::span<const std::byte> bytes) override {
        total += bytes.size();
        return true;
    }
    std::size_t total = 0;
};

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    std::vector<PackedFile> files;
    std::vector<Bytes> streams;
    std::size_t total = 0;
    for (std::uint32_t i = 0; total < megabytes * 1000000; ++i) {
        files.push_back({SampleData(2000000, i + 1), ""});
        streams.push_back(ZlibDeflate(files.back().data, i % 2 == 0 ? 6 : 1));
        total += files.back().data.size();
    }

    std::size_t produced = 0;
    const double ours = BestOf([&] {
        produced = 0;
        for (const Bytes& s : streams) {
            wise::SpanInflateInput input(s);
            Count out;
            (void)wise::Inflate(input, out);
            produced += out.total;
        }
    });
    const double zlib = BestOf([&] {
        Bytes out(1 << 16);
        for (const Bytes& s : streams) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(s.data()));
            z.avail_in = static_cast<uInt>(s.size());
            int rc = Z_OK;
            while (rc == Z_OK) {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                rc = inflate(&z, Z_NO_FLUSH);
            }
            inflateEnd(&z);
        }
    });
    if (produced != total) std::printf("MISMATCH: %zu of %zu bytes\n", produced, total);
    const double mb = static_cast<double>(total) / 1e6;
    std::printf("decoder: %.1f MB  wise %.3f s (%.0f MB/s)  zlib %.3f s (%.0f MB/s)  ratio %.2f\n",
                mb, ours, mb / ours, zlib, mb / zlib, ours / zlib);

    // The whole reader: trials, CRCs, script search and temporary files.
    const Installer inst = BuildInstaller(files);
    oxa::unp::kit::WalkOptions options;
    options.startOffset = static_cast<std::int32_t>(inst.headerOffset);
    options.maxItemSize = 1 << 30;
    std::size_t delivered = 0;
    const double walk = BestOf([&] {
        delivered =
            oxa::unp::kit::Walk(&oxa::unp::OpenWise, inst.image, options).Delivered().size();
    });
    char dir[] = "/tmp/wise-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string path = std::string(dir) + "/setup.exe";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(inst.image.data()),
               static_cast<std::streamsize>(inst.image.size()));
    std::string offsets;
    for (std::uint64_t s : inst.starts)
        offsets += " " + std::to_string(s);
    const std::string python =
        "python3 -c 'import sys, zlib\ndata = memoryview(open(sys.argv[1], \"rb\").read())\n"
        "for s in map(int, sys.argv[2:]): zlib.crc32(zlib.decompressobj(-15).decompress(data[s:]))'"
        " " +
        path + offsets;
    const double peer = BestOf([&] { (void)std::system(python.c_str()); });
    std::printf("installer: %zu of %zu files  walk %.3f s (%.0f MB/s)  python3 zlib %.3f s  "
                "ratio %.2f\n",
                delivered, files.size(), walk, mb / walk, peer, walk / peer);
    std::remove(path.c_str());
    rmdir(dir);
    return 0;
}
