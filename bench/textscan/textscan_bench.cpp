// Checksum and script detection per object, against large generated bases: 100,000 checksum
// records (and 1,000, to show the index keeps the cost flat) and 20,000 script records, over
// 10,000 generated files. Each iteration scans one file; items/s is objects per second.
#include "base_source.h"
#include "bases/base_tables.h"
#include "bases/payload_parsers.h"
#include "bases/text_sort.h"
#include "checksum_scan.h"
#include "crc32_two_lane.h"
#include "filter_text.h"
#include "forms_search.h"
#include "script_scan.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace oxa::engine;

constexpr int kFiles = 10000;
// Load() copies a whole file into ObjectWindow1 without a bounds check, so this must not exceed
// the size of that window.
constexpr std::size_t kFileBytes = 4096;
constexpr int kScriptRecords = 20000;
// ChecksumTables() indexes the file list with record numbers below this value, so it must not
// exceed kFiles.
constexpr int kDetectedFiles = 100;

std::vector<std::vector<std::uint8_t>> BinaryFiles() {
    // The fixed seed gives the same files on each run. Together they take about 41 MB.
    std::mt19937 random(1);
    std::vector<std::vector<std::uint8_t>> files(kFiles);
    for (auto& file : files) {
        file.resize(kFileBytes);
        for (auto& b : file)
            b = static_cast<std::uint8_t>(random());
    }
    return files;
}

// Describes a file that lies wholly in the first window: file size and head length are equal and
// the second window is empty. Detection is cleared because one object serves all the iterations,
// and an earlier hit would otherwise be counted again.
void Load(TScanObject& object, const std::vector<std::uint8_t>& file) {
    std::memcpy(object.ObjectWindow1, file.data(), file.size());
    oxa::records::SetFileSize(object, static_cast<std::int64_t>(file.size()));
    oxa::records::SetHeadLength(object, static_cast<std::int32_t>(file.size()));
    oxa::records::SetWindow2Length(object, 0);
    object.Detection = 0;
}

// `count` records of other files: random check values, and records of the first 100 files of
// the set (1% of the objects are detected, whatever the size of the base).
std::unique_ptr<bases::BaseTables>
ChecksumTables(int count, const std::vector<std::vector<std::uint8_t>>& files) {
    auto tables = std::make_unique<bases::BaseTables>();
    std::mt19937 random(2);
    for (int i = 0; i < count; ++i) {
        bases::AutoRecNoWin record;
        // Both values are drawn even when a file's sums replace them below, so the records after
        // the first 100 don't depend on how many are replaced.
        std::uint32_t check1 = random(), check2 = random();
        if (i < kDetectedFiles) {
            // The sums use the same CRC function that BM_ChecksumScan puts in its services, so
            // these records agree with what the scan computes.
            const auto sums = checksum::ChecksumsOfPlainFile(files[static_cast<std::size_t>(i)],
                                                             &oxa::hal::CRC32UpdateSliced);
            check1 = sums.sum1;
            check2 = sums.sum2;
        }
        record.bytes[0] = 2;
        std::memcpy(record.bytes.data() + 1, &check1, 4);
        std::memcpy(record.bytes.data() + 5, &check2, 4);
        // Copies the five letters without a terminator.
        std::memcpy(record.bytes.data() + 17, "Bench", 5);
        // The bucket is the low four bits of the first check value, so a value ending in hex B
        // goes to bucket 11. It has to be taken after the file's sum has replaced the random one.
        tables->MutableAutoNoWin()[check1 & 15].push_back(record);
    }
    return tables;
}

void BM_ChecksumScan(benchmark::State& state) {
    // Static, so the runs with 1,000 and 100,000 records scan the same files and only the base
    // differs.
    static const auto files = BinaryFiles();
    const auto tables = ChecksumTables(static_cast<int>(state.range(0)), files);
    const checksum::ChecksumIndex index(*tables);
    TEngineFunctions services{};
    services.CRC32Update = &oxa::hal::CRC32UpdateSliced;
    services.CompareMemNew = &oxa::hal::CompareMemNewGeneric;
    auto object = std::make_unique<TScanObject>();
    auto work = std::make_unique<TScanWork>();
    std::memset(object.get(), 0, sizeof(TScanObject));
    std::memset(work.get(), 0, sizeof(TScanWork));
    std::size_t next = 0;
    std::int64_t detected = 0;
    for (auto _ : state) {
        // The copy of 4 KB is inside the timed loop and is part of the cost of each item.
        Load(*object, files[next]);
        next = (next + 1) % files.size();
        checksum::ScanChecksums(*object, *work, index, services);
        // Adds one for each object left with Detection 2. The files are taken in turn, so 20,000
        // iterations pass over the set twice and should count 200.
        detected += object->Detection == 2;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["detected"] = static_cast<double>(detected);
}
BENCHMARK(BM_ChecksumScan)->Arg(1000)->Arg(100000);

std::string Word(std::mt19937& random) {
    // Gives 6 to 10 capital letters. With no spaces or punctuation in a word, the strings built
    // from it stay single fields in the script source line.
    std::string word(6 + random() % 5, 'A');
    for (char& c : word)
        c = static_cast<char>('A' + random() % 26);
    return word;
}

struct ScriptSet {
    std::unique_ptr<bases::BaseTables> tables;
    std::vector<std::string> files;
};

// Records of two strings on consecutive lines; files of ~4 KB of lines of words, every
// hundredth one holding a record's strings.
ScriptSet Scripts() {
    std::mt19937 random(3);
    std::vector<std::pair<std::string, std::string>> strings;
    std::string source;
    for (int i = 0; i < kScriptRecords; ++i) {
        strings.emplace_back(Word(random) + "=" + Word(random), Word(random) + "()");
        source += "script Bench/S" + std::to_string(i) + " " + strings.back().first + " " +
                  strings.back().second + "\n";
    }
    ScriptSet set;
    // The records go through the source parser, the payload encoder and the payload parser, so the
    // tables are filled by ParsePayload() and not by hand. A failure at either step throws, as
    // there would be nothing to measure.
    auto parsed = oxa::oxabase::ParseBaseSource(source, ".");
    if (!parsed) throw std::runtime_error(parsed.error());
    set.tables = std::make_unique<bases::BaseTables>();
    if (!bases::ParsePayload(oxa::oxabase::EncodePayload(*parsed), *set.tables))
        throw std::runtime_error("payload");
    // Sorted once here, before BM_ScriptScan builds its TextMatchData from the tables.
    bases::SortTextTables(*set.tables);
    for (int f = 0; f < kFiles; ++f) {
        std::string text;
        // The size is tested before a line is added, and a line has at most 35 bytes, so the text
        // ends between 4,096 and 4,130 bytes. A record's two strings can add 37 more, so
        // ObjectWindow1 must hold 4,167.
        while (text.size() < kFileBytes) {
            std::string word = Word(random);
            for (char& c : word)
                c = static_cast<char>(c | 0x20);
            text += "\t" + word + " = \"" + Word(random) + "\" ' note\r\n";
        }
        // Files 0, 100, 200 and so on get the strings, which makes 100 of 10,000. They come after
        // the filler, so they are at the very end of the file.
        if (f % 100 == 0) {
            const auto& [first, second] = strings[random() % strings.size()];
            text += first + "\r\n" + second + "\r\n";
        }
        set.files.push_back(std::move(text));
    }
    return set;
}

// Returns 0 for success and 1 for failure, and ignores its first argument. The block is
// zero-filled and has to be released with free(), which is why FreeBlock is installed beside it.
std::int32_t CallocBlock(std::int32_t, void** block, std::uint32_t size) {
    *block = std::calloc(size, 1);
    return *block != nullptr ? 0 : 1;
}
void FreeBlock(std::int32_t, void* block) {
    std::free(block);
}

void BM_ScriptScan(benchmark::State& state) {
    static const ScriptSet set = Scripts();
    const textscan::TextMatchData data(*set.tables);
    TEngineFunctions services{};
    services.FilterText = &oxa::hal::FilterTextGeneric;
    services.AVEPos = &oxa::hal::AVEPosImpl;
    services.AllocateMemory = &CallocBlock;
    services.FreeMemory = &FreeBlock;
    const textscan::ScriptScanContext context{services, data, nullptr};
    auto object = std::make_unique<TScanObject>();
    auto text = std::make_unique<TTextWork>();
    std::memset(object.get(), 0, sizeof(TScanObject));
    std::memset(text.get(), 0, sizeof(TTextWork));
    std::vector<std::uint8_t> lines(OXA_TEXT_LINES * 260);
    for (int k = 0; k < OXA_TEXT_LINES; ++k)
        oxa::records::SetLine(*text, k, lines.data() + k * 260 + 4);
    std::size_t next = 0;
    std::int64_t detected = 0;
    for (auto _ : state) {
        const std::string& file = set.files[next];
        next = (next + 1) % set.files.size();
        std::memcpy(object->ObjectWindow1, file.data(), file.size());
        oxa::records::SetFileSize(*object, static_cast<std::int64_t>(file.size()));
        // The files differ in length and the window isn't cleared between them, so the end of a
        // longer earlier file may remain behind the current one. These lengths mark where the
        // current file stops.
        oxa::records::SetHeadLength(*object, static_cast<std::int32_t>(file.size()));
        object->Detection = 0;
        textscan::ScanScriptObject(1, *object, *text, context);
        detected += object->Detection == 2;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["detected"] = static_cast<double>(detected);
}
// Takes no argument, because the size of the script base is fixed by kScriptRecords.
BENCHMARK(BM_ScriptScan);

} // namespace
