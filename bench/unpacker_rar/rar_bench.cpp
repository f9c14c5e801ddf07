// No RAR compressor exists in Debian's main archive, and libarchive's RAR5 samples are small
// (the largest compressed one, rar5_arm.rar, is 41 KB holding a 90,808-byte ELF). So the
// archive of size is built from it: its file block (header and compressed data, copied as
// they are, CRCs intact) repeated until the archive reaches the wanted size, between the
// sample's own marker and main header and an end block. Each copy decodes on its own (the
// sample is not solid), so the walk decodes real RAR5 data (LZ, Huffman, the ARM filter).
//
// Times `unpwalk RAR` (items in memory, each hashed with SHA-256) against `bsdtar -xOf` and
// `bsdtar -xOf | sha256sum` (the fairer peer, as unpwalk hashes), and `7z t` when 7z decodes
// the sample (Debian's 7z lists RAR but has no RAR decoder: then it is left out, and why is
// printed). Best of three runs each; prints the times and our ratio to each peer.
//   unpacker_rar_bench [MEGABYTES]   (archive size, default 100)
#include "../common/best_of.h"
#include "core/input.h"
#include "rar/headers.h"
#include "rar/rar_format.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using oxa::bench::BestOf;
namespace rar = oxa::unp::rar;

int Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The SHA-256 of the sample's one item (tests/unpacker/rar/fixtures/PROVENANCE).
constexpr const char* kItemHash =
    "e68c62b49184ed764f324fb4722481d60e1bf321b722238d95247f391960605c";
constexpr double kItemBytes = 90808;

// The sample split into its head (marker and main header), its file blocks and the rest.
struct Pieces {
    std::vector<std::byte> head;
    std::vector<std::byte> files;
    std::vector<std::byte> tail;
};

std::optional<Pieces> Split(const std::string& sample) {
    const auto input = oxa::unp::Input::FromFile(sample, 0);
    if (!input) return std::nullopt;
    const auto start = rar::LocateArchive(*input);
    if (!start || start->version != rar::Version::Rar5 || start->solid) return std::nullopt;
    Pieces p;
    p.head = *input->Read(0, start->firstBlock);
    std::uint64_t at = start->firstBlock;
    while (at < input->size()) {
        const auto block = rar::BlockAt(*input, rar::Version::Rar5, at);
        if (!block) return std::nullopt;
        if (block->type != rar::v5::kFileBlock) break;
        const auto bytes = input->Read(at, block->next - at);
        if (!bytes) return std::nullopt;
        p.files.insert(p.files.end(), bytes->begin(), bytes->end());
        at = block->next;
    }
    p.tail = *input->Read(at, input->size() - at);
    if (p.files.empty()) return std::nullopt;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const auto pieces = Split(OXA_RAR_SAMPLE);
    if (!pieces) {
        std::fprintf(stderr, "cannot split the sample %s\n", OXA_RAR_SAMPLE);
        return 1;
    }
    char dir[] = "/tmp/rar-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string folder = dir;
    const std::string archive = folder + "/bench.rar";
    std::size_t copies = 0;
    {
        std::ofstream out(archive, std::ios::binary);
        const auto put = [&](const std::vector<std::byte>& b) {
            out.write(reinterpret_cast<const char*>(b.data()),
                      static_cast<std::streamsize>(b.size()));
        };
        put(pieces->head);
        for (; copies * pieces->files.size() < megabytes * 1'000'000; ++copies)
            put(pieces->files);
        put(pieces->tail);
    }

    // Every tool must read the archive whole before it is timed.
    const std::string walk = std::string(OXA_UNPWALK) + " RAR " + archive;
    const std::string delivered =
        Capture(walk + " | awk '$1 == 0 && $3 == \"" + kItemHash + "\" {n++} END {print n+0}'");
    const bool walkOk =
        std::stoul(delivered) == copies && Capture(walk + " | tail -1").starts_with("END -1");
    const bool bsdtarOk =
        Run("bsdtar -xOf " + archive) == 0 &&
        std::stod(Capture("bsdtar -xOf " + archive + " | wc -c")) == copies * kItemBytes;
    const bool sevenZipOk = Run("7z t " + archive) == 0;

    const double ours = BestOf([&] { Run(walk); });
    const double bsdtar = BestOf([&] { Run("bsdtar -xOf " + archive); });
    const double bsdtarHashed = BestOf([&] { Run("bsdtar -xOf " + archive + " | sha256sum"); });
    const double sevenZip = sevenZipOk ? BestOf([&] { Run("7z t " + archive); }) : 0;
    Run("rm -rf " + folder);

    const double packed = static_cast<double>(copies * pieces->files.size()) / 1e6;
    const double unpacked = static_cast<double>(copies) * kItemBytes / 1e6;
    std::printf("RAR5 (LZ + ARM filter, not solid), %zu copies of rar5_arm.rar's entry: %.1f MB "
                "packed, %.1f MB unpacked%s%s\n",
                copies, packed, unpacked, walkOk ? "" : " (UNPWALK FAILED)",
                bsdtarOk ? "" : " (BSDTAR FAILED)");
    std::printf("  unpwalk RAR            : %.3f s  %.0f MB/s\n", ours, unpacked / ours);
    std::printf("  bsdtar -xOf            : %.3f s  %.0f MB/s  ratio ours/peer %.2f\n", bsdtar,
                unpacked / bsdtar, ours / bsdtar);
    std::printf("  bsdtar -xOf | sha256sum: %.3f s  %.0f MB/s  ratio ours/peer %.2f\n",
                bsdtarHashed, unpacked / bsdtarHashed, ours / bsdtarHashed);
    if (sevenZipOk)
        std::printf("  7z t                   : %.3f s  %.0f MB/s  ratio ours/peer %.2f\n",
                    sevenZip, unpacked / sevenZip, ours / sevenZip);
    else
        std::printf("  7z t                   : left out: this 7z lists RAR but cannot decode it "
                    "(no RAR codec in Debian's main archive)\n");
    return walkOk && bsdtarOk ? 0 : 2;
}
