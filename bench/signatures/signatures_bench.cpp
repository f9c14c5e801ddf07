// The signature walk over generated bases: 90% of the records compare a 4..16-byte pattern at
// one of 64 positions, 10% search an 8..16-byte pattern over 4 KiB; a second segment follows
// half of them. Objects are real files (clamav-testfiles and programs from /usr/bin), their
// first 128 KiB in ObjectWindow1..2. OXA_BENCH_NDB=FILE also writes the same signatures as a
// ClamAV .ndb (compare_clamscan.sh).
#include "cipher.h"
#include "forms_search.h"
#include "record_walk.h"
#include "signature_scan.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace oxa::engine;
using namespace oxa::engine::signatures;

// Objects() reads this many bytes with one call starting at ObjectWindow1, so the read carries on
// into ObjectWindow2 and depends on the two windows lying next to each other in TScanObject.
constexpr std::size_t kHead = 2 * OXA_WINDOW_SIZE;

// Both records sit behind pointers, so moving an Object into the vector moves two addresses and a
// string, not the windows themselves.
struct Object {
    std::unique_ptr<TScanObject> object = std::make_unique<TScanObject>();
    std::unique_ptr<TScanWork> work = std::make_unique<TScanWork>();
    std::string path;
};

std::vector<std::string> ObjectPaths() {
    std::vector<std::string> paths;
    // The limit of 200 paths is shared by both folders and the test files come first, so programs
    // only fill what is left. With the error_code form of the iterator, a folder that can't be
    // opened adds no paths instead of throwing.
    for (const char* folder : {"/usr/share/clamav-testfiles", "/usr/bin"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (paths.size() >= 200) break;
            if (entry.is_regular_file(ec) && entry.file_size(ec) > 4096) paths.push_back(entry.path());
        }
    }
    return paths;
}

const std::vector<Object>& Objects() {
    // Loaded once, on first use, and then shared by all the benchmarks here, so their figures come
    // from the same set of objects. A file shorter than kHead ends the read early and leaves the
    // rest of its windows as they were initialised.
    static const std::vector<Object> objects = [] {
        std::vector<Object> out;
        for (const std::string& path : ObjectPaths()) {
            Object o;
            o.path = path;
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(o.object->ObjectWindow1), kHead);
            out.push_back(std::move(o));
        }
        return out;
    }();
    return objects;
}

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Members are destroyed in reverse order, so the index goes before the tables it was built from.
// Keep tables declared first.
struct Base {
    bases::BaseTables tables;
    std::unique_ptr<SignatureIndex> index;
};

std::unique_ptr<Base> MakeBase(std::size_t count, std::ofstream* ndb) {
    auto base = std::make_unique<Base>();
    // Seeding with the record count makes a base repeatable: the same count gives the same
    // patterns and offsets on each run, so a .ndb written earlier still describes the same
    // signatures.
    std::mt19937 rng(static_cast<std::uint32_t>(count));
    std::vector<std::int32_t> hot(64);
    // Offsets count from 1, so these fall in 1..8192. Draws may repeat, which leaves at most 64
    // distinct positions for all the compare records.
    for (auto& p : hot) p = static_cast<std::int32_t>(1 + rng() % 8192);
    const auto pattern = [&](std::size_t low, std::size_t high) {
        // Both bounds are included: for (4, 16) the length is 4 + rng() % 13, which gives 4 to 16
        // bytes.
        std::vector<std::uint8_t> p(low + rng() % (high - low + 1));
        for (auto& b : p) b = static_cast<std::uint8_t>(rng());
        return p;
    };
    for (std::size_t r = 0; r < count; ++r) {
        bases::BinRecord record;
        const std::string name = "Bench." + std::to_string(r);
        record.nameIndex = base->tables.AddName(name);
        // Records 0, 10, 20 and so on are searches, so a base of 1,000 has 100 searches and 900
        // compares.
        const bool search = r % 10 == 0;
        bases::SegmentRec first;
        std::vector<std::uint8_t> bytes = search ? pattern(8, 16) : pattern(4, 16);
        first.kind = search ? kSearch : kCompare;
        first.area = 1;
        first.offset = search ? static_cast<std::int32_t>(1 + rng() % 16384) : hot[rng() % hot.size()];
        first.range = search ? 4096 : 0;
        first.patternLength = static_cast<std::uint8_t>(bytes.size());
        first.patternIndex = base->tables.AddPattern(bytes);
        base->tables.MutableSegments().push_back(first);
        // The segment has just been appended, so its index is the new size minus one; the first
        // record refers to segment 0. Taking the reference before the push would be off by one.
        record.segmentRefs[0] = static_cast<std::int32_t>(base->tables.Segments().size() - 1);
        record.segmentCount = 1;
        if (ndb != nullptr) {
            *ndb << name << ":0:" << (first.offset - 1);
            // ClamAV takes a start offset and a maximum shift of that start, while range counts
            // the bytes searched, so the pattern length comes off: 4,096 bytes and a 16-byte
            // pattern allow a shift of 4,080. The offset before it is reduced by one because
            // ClamAV counts from 0.
            if (search) *ndb << "," << (first.range - bytes.size());
            *ndb << ":" << HexOf(bytes) << "\n";
        }
        base->tables.MutableWin32Records().push_back(record);
    }
    // Built last, once all the records, segments and patterns are in the tables.
    base->index = std::make_unique<SignatureIndex>(base->tables, base->tables.Win32Records());
    return base;
}

const Base& BaseOf(std::size_t count) {
    // One base per record count, kept until exit, so the linear and the prefiltered walk of a
    // given size scan the same records. The .ndb is therefore written only when a size is first
    // asked for, under a name such as FILE.1000.ndb.
    static std::map<std::size_t, std::unique_ptr<Base>> bases;
    auto& slot = bases[count];
    if (!slot) {
        const char* ndbPath = std::getenv("OXA_BENCH_NDB");
        std::unique_ptr<std::ofstream> ndb;
        if (ndbPath != nullptr)
            ndb = std::make_unique<std::ofstream>(std::string(ndbPath) + "." + std::to_string(count) + ".ndb");
        slot = MakeBase(count, ndb.get());
    }
    return *slot;
}

// Fits CryptBufferWith to the signature of the service table by fixing its first argument to the
// generic cipher.
void Crypt(const void* s, void* d, uint32_t c, const void* k, uint32_t m) {
    oxa::hal::CryptBufferWith(oxa::hal::kCipherGeneric, s, d, c, k, m);
}

TEngineFunctions Services() {
    // Entries not assigned below stay null. A walk that starts to call another service needs it
    // added here.
    TEngineFunctions s{};
    s.FindMemory = oxa::hal::FindMemorySse2;
    s.CompareMemNew = oxa::hal::CompareMemNewSse2;
    s.CompareMemMask = oxa::hal::CompareMemMaskImpl;
    s.CryptBuffer = Crypt;
    return s;
}

void ScanObjects(benchmark::State& state, bool prefilter) {
    // The base and the objects are fetched before the timed loop, so generating records, building
    // the index and reading files stay out of the figures.
    const Base& base = BaseOf(static_cast<std::size_t>(state.range(0)));
    const TEngineFunctions services = Services();
    const auto& objects = Objects();
    std::vector<std::uint8_t> decode(OXA_WINDOW_SIZE);
    std::size_t scanned = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const Object& o : objects) {
            // The areas are set up again for each object inside the timed loop, so both walks
            // carry this cost equally.
            const ScanAreas areas = AreasOf(*o.object, *o.work, decode.data());
            const SegmentContext context{base.tables, services, areas, decode.data()};
            WalkOptions options;
            // The only difference between the two benchmarks: without an index the options keep
            // their defaults.
            if (prefilter) options.index = base.index.get();
            const auto match = FirstMatch(context, base.tables.Win32Records(), options);
            found += match.has_value();
            benchmark::DoNotOptimize(match);
        }
        scanned += objects.size();
    }
    // One iteration is a pass over all the objects, so 50 iterations over 200 objects count as
    // 10,000 scans. The "matches" counter is likewise a total over all iterations, so compare it
    // between runs only after dividing by their iteration counts.
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(scanned), benchmark::Counter::kIsRate);
    state.counters["objects"] = static_cast<double>(objects.size());
    state.counters["matches"] = static_cast<double>(found);
}

void BM_LinearWalk(benchmark::State& state) {
    ScanObjects(state, false);
}
void BM_PrefilteredWalk(benchmark::State& state) {
    ScanObjects(state, true);
}

// The prefilter alone over the objects' first windows, with bases of 16-byte searches over the
// whole window (the scale bench's records): bytes of window per second.
const SignatureIndex& SearchOnlyIndex(std::size_t count) {
    // Tables and index are kept as a pair for each count, and the heap allocation keeps the tables
    // at a fixed address while the map grows.
    static std::map<std::size_t, std::pair<std::unique_ptr<bases::BaseTables>, std::unique_ptr<SignatureIndex>>> made;
    auto& slot = made[count];
    if (!slot.second) {
        slot.first = std::make_unique<bases::BaseTables>();
        std::mt19937 rng(static_cast<std::uint32_t>(count) + 1);
        for (std::size_t r = 0; r < count; ++r) {
            std::vector<std::uint8_t> bytes(16);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
            bases::SegmentRec s;
            s.kind = kSearch;
            s.area = 1;
            s.offset = 1;
            s.range = 65535;
            s.patternLength = 16;
            s.patternIndex = slot.first->AddPattern(bytes);
            slot.first->MutableSegments().push_back(s);
            bases::BinRecord record;
            record.segmentCount = 1;
            record.segmentRefs[0] = static_cast<std::int32_t>(slot.first->Segments().size() - 1);
            slot.first->MutableDosRecords().push_back(record);
        }
        slot.second = std::make_unique<SignatureIndex>(*slot.first, slot.first->DosRecords());
    }
    return *slot.second;
}

void BM_SearchPrefilter(benchmark::State& state) {
    const SignatureIndex& index = SearchOnlyIndex(static_cast<std::size_t>(state.range(0)));
    const auto& objects = Objects();
    std::vector<std::uint8_t> decode(OXA_WINDOW_SIZE);
    // Reused for all the objects, so its storage doesn't have to be allocated afresh for each one.
    std::vector<std::uint32_t> candidates;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const Object& o : objects) {
            const ScanAreas areas = AreasOf(*o.object, *o.work, decode.data());
            index.Candidates(areas, candidates);
            found += candidates.size();
        }
    }
    // Counts one window per object although two are loaded: with 64 KiB windows, 200 objects make
    // 13,107,200 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * objects.size() * OXA_WINDOW_SIZE));
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchPrefilter)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LinearWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Uses the same sizes as the linear walk, so the rows can be compared pair by pair.
BENCHMARK(BM_PrefilteredWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main(), so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
