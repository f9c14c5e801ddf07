// No RAR compressor exists in Debian's main archive, and libarchive's RAR5 samples are small
// (the largest compressed one, rar5_arm.rar, is 41 KB holding a 90,808-byte ELF). So the
// archive of size is built from it: its file block (header and compressed data, copied as
// they are, CRCs intact) repeated until the archive reaches the wanted size, between the
// sample's own marker and main header and an end block. Each copy decodes on its own (the
// sample is not solid), so the walk decodes real RAR5 data (LZ, Huffman, the ARM filter).
//
// A second archive, stored RAR 2.9-4.x from the test-time writer (20 entries of text and
// random bytes), is one that Debian's 7z can test: it lists RAR but has no RAR decoder, so on
// the compressed archive `7z t` is left out, and why is printed.
//
// Times `unpwalk RAR` (items in memory, each hashed with SHA-256) against `bsdtar -xOf` and
// `bsdtar -xOf | sha256sum` (the fairer peer, as unpwalk hashes), and `7z t`. Every tool must
// read the archive whole first. Best of three runs each, wall clock and CPU (user + system of
// the tool's processes); prints both and our ratios to each peer.
//   unpacker_rar_bench [MEGABYTES]   (each archive's size, default 100)
#include "../common/best_of.h"
#include "core/input.h"
#include "rar/headers.h"
#include "rar/rar_format.h"
#include "rar4_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using oxa::bench::BestOf;
namespace rar = oxa::unp::rar;

// CPU seconds (user + system) of the children that ended so far: on a loaded machine the
// wall-clock figures wander, the CPU figures much less.
double ChildCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = 1e9;
    double cpu = 1e9;
};

// The best wall-clock time and the best CPU time of three runs of a shell command.
Timing Time(const std::string& command);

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
void Save(const std::string& path, std::initializer_list<std::span<const std::byte>> parts,
          std::span<const std::byte> repeated = {}, std::size_t copies = 0) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](std::span<const std::byte> b) {
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    auto part = parts.begin();
    put(*part++);
    for (std::size_t i = 0; i < copies; ++i)
        put(repeated);
    for (; part != parts.end(); ++part)
        put(*part);
}

// The compressed RAR5 archive: the sample's file block `copies` times.
std::optional<std::size_t> MakeCompressed(const std::string& path, unsigned long megabytes) {
    const auto pieces = Split(OXA_RAR_SAMPLE);
    if (!pieces) return std::nullopt;
    const std::size_t copies = megabytes * 1'000'000 / pieces->files.size() + 1;
    Save(path, {pieces->head, pieces->tail}, pieces->files, copies);
    return copies;
}

// The stored archive: 20 entries, half text lines, half random bytes.
std::uint64_t MakeStored(const std::string& path, unsigned long megabytes) {
    std::vector<oxa::unptest::rar4::Entry> entries(20);
    std::mt19937_64 random(7);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto& e = entries[i];
        e.name = "part" + std::to_string(i) + ".bin";
        std::string text;
        for (std::uint64_t n = 0; text.size() < megabytes * 1'000'000 / 40; ++n)
            text += std::to_string(n * 2654435761u) + "\n";
        e.data = oxa::unptest::rar4::Bytes(text);
        for (std::size_t k = 0; k < megabytes * 1'000'000 / 40; k += 8) {
            const std::uint64_t r = random();
            const auto* p = reinterpret_cast<const std::byte*>(&r);
            e.data.insert(e.data.end(), p, p + 8);
        }
        total += e.data.size();
    }
    const auto archive = oxa::unptest::rar4::Write(entries);
    Save(path, {archive});
    return total;
}

Timing Time(const std::string& command) {
    Timing best;
    for (int i = 0; i < 3; ++i) {
        const double cpu = ChildCpu();
        best.wall = std::min(best.wall, BestOf([&] { Run(command); }, 1));
        best.cpu = std::min(best.cpu, ChildCpu() - cpu);
    }
    return best;
}

void Line(const char* tool, const Timing& t, double mb, const Timing* ours) {
    std::printf("  %-24s: %7.3f s wall %5.0f MB/s, %7.3f s CPU", tool, t.wall, mb / t.wall, t.cpu);
    if (ours != nullptr)
        std::printf("  ratio ours/peer: wall %.2f, CPU %.2f", ours->wall / t.wall,
                    ours->cpu / t.cpu);
    std::printf("\n");
}

// Checks every tool on `archive`, times them and prints one block of figures.
bool Figures(const std::string& title, const std::string& archive, std::size_t items,
             std::uint64_t bytes) {
    const std::string walk = std::string(OXA_UNPWALK) + " RAR " + archive;
    const bool walkOk =
        std::stoul(Capture(walk + " | awk '$1 == 0 {n++} END {print n+0}'")) == items &&
        Capture(walk + " | tail -1").starts_with("END -1");
    const bool bsdtarOk = Run("bsdtar -xOf " + archive) == 0 &&
                          std::stoull(Capture("bsdtar -xOf " + archive + " | wc -c")) == bytes;
    const bool sevenZipOk = Run("7z t " + archive) == 0;

    const Timing ours = Time(walk);
    const Timing bsdtar = Time("bsdtar -xOf " + archive);
    const Timing bsdtarHashed = Time("bsdtar -xOf " + archive + " | sha256sum");

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%s: %zu items, %.1f MB unpacked%s%s\n", title.c_str(), items, mb,
                walkOk ? "" : " (UNPWALK FAILED)", bsdtarOk ? "" : " (BSDTAR FAILED)");
    Line("unpwalk RAR", ours, mb, nullptr);
    Line("bsdtar -xOf", bsdtar, mb, &ours);
    Line("bsdtar -xOf | sha256sum", bsdtarHashed, mb, &ours);
    if (sevenZipOk)
        Line("7z t", Time("7z t " + archive), mb, &ours);
    else
        std::printf("  7z t                    : left out: this 7z lists RAR but cannot decode "
                    "it (no RAR decoder in Debian's main archive)\n");
    return walkOk && bsdtarOk;
}

} // namespace

int main(int argc, char** argv) {
    const unsigned long megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    char dir[] = "/tmp/rar-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string folder = dir;
    const std::string compressed = folder + "/compressed.rar";
    const std::string stored = folder + "/stored.rar";
    const auto copies = MakeCompressed(compressed, megabytes);
    if (!copies) {
        std::fprintf(stderr, "cannot split the sample %s\n", OXA_RAR_SAMPLE);
        return 1;
    }
    const std::uint64_t storedBytes = MakeStored(stored, megabytes);
    const bool ok = Figures("RAR5, LZ + ARM filter, not solid (rar5_arm.rar's entry repeated)",
                            compressed, *copies, *copies * kItemBytes) &&
                    Figures("RAR 2.9-4.x, stored (test-time writer)", stored, 20, storedBytes);
    Run("rm -rf " + folder);
    return ok ? 0 : 2;
}
