// Fuzzes the segment interpreter, the prefilter and the window operations of the cure
// interpreter. Input: a segment count, that many segments as the base payload lays them out
// (kind, area, pattern length, offset, range, link-and-flags, pattern), a cure item count and
// 24-byte items, then chunks (area, 16-bit offset, length, bytes) written into the windows.
// The records and buffers are heap blocks, so the sanitizer sees any access outside them.
#include "cipher.h"
#include "forms_search.h"
#include "oxasrv_exports.h"
#include "record_walk.h"
#include "signature_scan.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sanitizer/asan_interface.h>
#include <span>

namespace {

using namespace oxa::engine;
using namespace oxa::engine::signatures;

constexpr std::size_t kMaxInput = 1 << 16;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    template <class T> T Get() {
        T value{};
        if (data_.size() - at_ >= sizeof(T)) std::memcpy(&value, data_.data() + at_, sizeof(T));
        at_ = std::min(data_.size(), at_ + sizeof(T));
        return value;
    }
    std::span<const std::uint8_t> Take(std::size_t n) {
        n = std::min(n, data_.size() - at_);
        const auto part = data_.subspan(at_, n);
        at_ += n;
        return part;
    }
    bool done() const { return at_ >= data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// The cure interpreter takes one zeroed work block per run. The block of the last run is kept
// and zeroed again for the next one of the same size: a fresh one (the sanitizer hands out new
// memory while freed blocks wait in its quarantine) cost a fifth of each input in page faults.
// Any other request, or one while the kept block is out, is an ordinary heap block. The kept
// block is poisoned while it is in, so that a use after free is still caught.
struct KeptBlock {
    std::unique_ptr<std::uint8_t[]> bytes;
    uint32_t size = 0;
    bool out = false;
};
KeptBlock& TheKeptBlock() {
    static KeptBlock kept;
    return kept;
}
int32_t Allocate(int32_t, void** block, uint32_t size) {
    KeptBlock& kept = TheKeptBlock();
    if (!kept.out && size != 0) {
        if (kept.size != size) {
            kept.bytes = std::make_unique<std::uint8_t[]>(size);
            kept.size = size;
        } else {
            ASAN_UNPOISON_MEMORY_REGION(kept.bytes.get(), size);
            std::memset(kept.bytes.get(), 0, size);
        }
        kept.out = true;
        ASAN_UNPOISON_MEMORY_REGION(kept.bytes.get(), size);
        *block = kept.bytes.get();
        return 0;
    }
    *block = std::calloc(size == 0 ? 1 : size, 1);
    return *block == nullptr ? 1 : 0;
}
void Free(int32_t, void* block) {
    KeptBlock& kept = TheKeptBlock();
    if (kept.out && block == kept.bytes.get()) {
        kept.out = false;
        ASAN_POISON_MEMORY_REGION(block, kept.size);
        return;
    }
    std::free(block);
}
void Crypt(const void* s, void* d, uint32_t c, const void* k, uint32_t m) {
    oxa::hal::CryptBufferWith(oxa::hal::kCipherGeneric, s, d, c, k, m);
}

// The stand-in's keyed detectors try every key at every position of their range: a bounded
// O(range x length) search that, near-matching at each of 65,536 positions, spends a second
// of an instrumented CPU on one input. The harness tests the interpreter around them, so the
// range they search is held to 1 KiB (their own tests cover their searching).
constexpr std::int32_t kDetectorRange = 1024;

template <auto Detector, class... Flags>
std::int32_t Bounded(const std::uint8_t* area, const std::uint8_t* pattern, std::int32_t pos,
                     std::int32_t range, std::int32_t length, Flags... flags) {
    return Detector(area, pattern, pos, std::min(range, kDetectorRange), length, flags...);
}
using F = std::uint8_t;

TEngineFunctions Services() {
    TEngineFunctions s{};
    s.FindMemory = oxa::hal::FindMemoryGeneric;
    s.CompareMemNew = oxa::hal::CompareMemNewGeneric;
    s.CompareMemMask = oxa::hal::CompareMemMaskImpl;
    s.CryptBuffer = Crypt;
    s.AllocateMemory = Allocate;
    s.FreeMemory = Free;
    s.CryptoDetectD = Bounded<::CryptoDetectD, F, F, F, F, F, F, F>;
    s.CryptoDetectW = Bounded<::CryptoDetectW, F, F, F, F, F, F>;
    s.GCryptoDetectW = Bounded<::GCryptoDetectW, F, F, F, F, F, F, F>;
    s.DeCrypt_Byte = ::DeCrypt_Byte;
    s.DeCrypt_Word = ::DeCrypt_Word;
    return s;
}

// A search costs its range in steps of the prefilter and of the linear walk, whatever the
// input's size: at ranges up to 64 KiB, the few inputs with large ranges made most of the run
// time. The harness holds ranges below 4 KiB, which still reaches a window's end from an offset
// near it; the prefilter's differential test walks random ranges up to 65,535.
std::uint16_t SearchRange(std::uint16_t stated) {
    constexpr std::uint16_t kHeldBelow = 4096;
    return static_cast<std::uint16_t>(stated % kHeldBelow);
}

void ReadRecord(Reader& in, bases::BaseTables& tables) {
    bases::BinRecord record;
    record.nameIndex = tables.AddName("Fuzz");
    record.segmentCount = in.Get<std::uint8_t>() % 6;
    for (std::size_t i = 0; i < record.segmentCount; ++i) {
        bases::SegmentRec s;
        s.kind = in.Get<std::uint8_t>();
        s.area = in.Get<std::uint8_t>();
        const auto length = static_cast<std::uint8_t>(in.Get<std::uint8_t>() % 65);
        s.offset = in.Get<std::int32_t>();
        s.range = SearchRange(in.Get<std::uint16_t>());
        s.linkFlags = in.Get<std::uint32_t>();
        const auto pattern = in.Take(length);
        s.patternLength = static_cast<std::uint8_t>(pattern.size());
        s.patternIndex = tables.AddPattern(pattern);
        tables.MutableSegments().push_back(s);
        record.segmentRefs[i] = static_cast<std::int32_t>(tables.Segments().size() - 1);
    }
    record.cureCount = in.Get<std::uint8_t>() % 6;
    for (std::size_t i = 0; i < record.cureCount; ++i) {
        bases::CureItem c;
        c.area = in.Get<std::uint8_t>();
        // Only the window operations and deciphering: the file operations are not bound.
        c.operation = static_cast<std::uint8_t>(12 + in.Get<std::uint8_t>() % 9);
        c.a = in.Get<std::int32_t>();
        c.b = in.Get<std::int32_t>();
        c.c = in.Get<std::int32_t>();
        c.d = in.Get<std::int32_t>();
        c.e = in.Get<std::int32_t>();
        c.link = in.Get<std::uint16_t>();
        tables.MutableCureItems().push_back(c);
        record.cureRefs[i] = static_cast<std::int32_t>(tables.CureItems().size() - 1);
    }
    tables.MutableWin32Records().push_back(record);
    tables.MutableWin32Records().push_back(record); // a second copy: the walk goes on
}

void FillWindows(Reader& in, TScanObject& object, TScanWork& work) {
    while (!in.done()) {
        const auto area = in.Get<std::uint8_t>();
        const auto offset = in.Get<std::uint16_t>();
        const auto bytes = in.Take(in.Get<std::uint8_t>());
        std::uint8_t* windows[] = {object.ObjectWindow1, object.ObjectWindow2, object.ObjectWindow3,
                                   object.ObjectWindow4, work.WorkWindow1,     work.WorkWindow2,
                                   work.WorkWindow3,     work.WorkWindow4};
        std::uint8_t* window = windows[area % 8];
        const std::size_t n = std::min<std::size_t>(bytes.size(), OXA_WINDOW_SIZE - offset);
        std::memcpy(window + offset, bytes.data(), n);
    }
}

// The records and the two walk buffers (over half a megabyte) are allocated once and zeroed
// for every input: a fresh allocation of that size is a mapping of its own under the
// sanitizer, and mapping, faulting in and unmapping it cost more than the whole walk.
struct Blocks {
    std::unique_ptr<TScanObject> object = std::make_unique<TScanObject>();
    std::unique_ptr<TScanWork> work = std::make_unique<TScanWork>();
    std::unique_ptr<std::uint8_t[]> linear = std::make_unique<std::uint8_t[]>(OXA_WINDOW_SIZE);
    std::unique_ptr<std::uint8_t[]> filtered = std::make_unique<std::uint8_t[]>(OXA_WINDOW_SIZE);

    void Clear() {
        std::memset(object.get(), 0, sizeof(TScanObject));
        std::memset(work.get(), 0, sizeof(TScanWork));
        std::memset(linear.get(), 0, OXA_WINDOW_SIZE);
        std::memset(filtered.get(), 0, OXA_WINDOW_SIZE);
    }
};

Blocks& TheBlocks() {
    static Blocks blocks;
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)TheBlocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    Reader in({data, size});
    bases::BaseTables tables;
    ReadRecord(in, tables);
    Blocks& blocks = TheBlocks();
    blocks.Clear();
    TScanObject* const object = blocks.object.get();
    TScanWork* const work = blocks.work.get();
    FillWindows(in, *object, *work);
    const TEngineFunctions services = Services();

    std::uint8_t* const linearBuffer = blocks.linear.get();
    std::uint8_t* const filteredBuffer = blocks.filtered.get();
    const ScanAreas linearAreas = AreasOf(*object, *work, linearBuffer);
    const ScanAreas filteredAreas = AreasOf(*object, *work, filteredBuffer);
    const SegmentContext linear{tables, services, linearAreas, linearBuffer};
    const SegmentContext filtered{tables, services, filteredAreas, filteredBuffer};
    const SignatureIndex index(tables, tables.Win32Records());
    WalkOptions options;
    options.index = &index;
    const auto expected = FirstMatch(linear, tables.Win32Records(), {});
    const auto got = FirstMatch(filtered, tables.Win32Records(), options);
    if (expected != got || std::memcmp(linearBuffer, filteredBuffer, OXA_WINDOW_SIZE) != 0)
        std::abort();

    const ScanEnvironment env{.tables = tables,
                              .services = services,
                              .baseWin = nullptr,
                              .usePrefilter = false,
                              .dosIndex = nullptr,
                              .win32Index = nullptr,
                              .dosPause = false,
                              .journalFolder = {},
                              .originalName = nullptr,
                              .writeDump = {}};
    (void)RunCureFunction(1, *object, *work, 0, env);
    return 0;
}
