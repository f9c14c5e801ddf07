// Writes the seed corpus of the OLE fuzz harness (fuzz/unp_ole2/README.md).
#include "cfb_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace oxa::oletest;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ole_seeds FOLDER\n");
        return 2;
    }
    const Node doc = Node::Storage(
        "", {Node::Storage(
                 "T", {Node::Storage("S", {Node::Stream("x.exe", ToBytes("MZ\x90\x00 seed"))})}),
             Node::Stream("B", ToBytes("MSCF\0\0\0\0 cabinet seed")),
             Node::Stream("big.exe", Bytes(4200, std::byte{'M'})),
             Node::Stream("WordDocument", ToBytes("\xEC\xA5\xC1\x00 document"))});
    const struct {
        const char* name;
        Options options;
    } seeds[] = {{"version3", {}},
                 {"version4", {.sectorShift = 12}},
                 {"difat", {.minFatSectors = 110}},
                 {"early_signature", {.oldSignature = true}}};
    for (const auto& seed : seeds) {
        const Built built = Build(doc, seed.options);
        std::ofstream(std::string(argv[1]) + "/" + seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.bytes.data()),
                   static_cast<std::streamsize>(built.bytes.size()));
    }
    return 0;
}
