// Writes the seed corpora of the OLE fuzz harness (fuzz/unp_ole2/README.md) and of the VBA
// source decompressor's (fuzz/unp_ovba/README.md, with the argument "ovba" first).
#include "cfb_builder.h"
#include "macro_fixtures.h"
#include "ovba_encoder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace oxa::oletest;

namespace {

// Replaces whatever the path already holds. The folder must exist, since an output stream creates
// the file but no directories.
void WriteSeed(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Compressed containers: source text, runs, a stored chunk between compressed ones.
void WriteOvbaSeeds(const std::string& folder) {
    // Whole procedures are added until 9,000 bytes are reached, so the text spans three chunks of
    // 4,096 bytes, the last one partial.
    std::string source;
    for (int i = 0; source.size() < 9000; ++i)
        source += "Sub P" + std::to_string(i) + "()\r\n  MsgBox \"seed\"\r\nEnd Sub\r\n";
    std::string noise(4096, '\0');
    // The fixed start value gives the same noise on each run. The top byte is taken because the
    // low bits of such a generator repeat quickly.
    unsigned x = 1;
    for (char& c : noise)
        c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    WriteSeed(folder + "/source", CompressOvba(source));
    // The run of 5,000 crosses a chunk boundary: 4,096 fill the first chunk, and the second holds
    // 904 + 1 + 300 = 1,205 bytes.
    WriteSeed(folder + "/runs", CompressOvba(std::string(5000, 'a') + "b" + std::string(300, 'c')));
    // Cutting the source at exactly 4,096 bytes makes the noise fill the second chunk alone,
    // leaving "tail" for the third.
    WriteSeed(folder + "/stored", CompressOvba(source.substr(0, 4096) + noise + "tail"));
}

} // namespace

int main(int argc, char** argv) {
    // With "ovba" as the sole argument this does not match, and the word is taken as the folder
    // name below.
    if (argc == 3 && std::string(argv[1]) == "ovba") {
        WriteOvbaSeeds(argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ole_seeds [ovba] FOLDER\n");
        return 2;
    }
    // At 4,200 bytes big.exe is over the format's 4,096-byte mini stream cutoff, unlike the short
    // streams beside it.
    const Node doc = Node::Storage(
        "", {Node::Storage(
                 "T", {Node::Storage("S", {Node::Stream("x.exe", ToBytes("MZ\x90\x00 seed"))})}),
             Node::Stream("B", ToBytes("MSCF\0\0\0\0 cabinet seed")),
             Node::Stream("big.exe", Bytes(4200, std::byte{'M'})),
             Node::Stream("WordDocument", ToBytes("\xEC\xA5\xC1\x00 document"))});
    // One tree in several layouts: a shift of 12 means 4,096-byte sectors, and 110 FAT sectors are
    // one more than the header's 109 slots can list.
    const struct {
        const char* name;
        Options options;
    } seeds[] = {{"version3", {}},
                 {"version4", {.sectorShift = 12}},
                 {"difat", {.minFatSectors = 110}},
                 {"early_signature", {.oldSignature = true}}};
    const std::string module = "Sub AutoOpen()\r\n  MsgBox \"seed\"\r\nEnd Sub\r\n";
    WriteSeed(std::string(argv[1]) + "/vba_project",
              Build(VbaDocument({{"Module1", module}, {"Helpers", module + module}},
                                Word97DocumentStream({{"decoy", 0x20}})))
                  .bytes);
    // XOR with key 0 leaves the second body unchanged, so both encoded and plain bodies are
    // present.
    WriteSeed(std::string(argv[1]) + "/word6_macros",
              Build(Word6Document({{"first body", 0x41}, {"second", 0}})).bytes);
    for (const auto& seed : seeds) {
        const Built built = Build(doc, seed.options);
        std::ofstream(std::string(argv[1]) + "/" + seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()),
                   static_cast<std::streamsize>(built.bytes.size()));
    }
    return 0;
}
