// oxaunrt stand-in: the run-time unpacker module library. This version recognises no packer
// and unpacks nothing (outside/README.md); the records it is given stay unchanged.
#include "standin_support.h"

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

#define OXA_PACKER(name)                                                                           \
    OXA_EXPORT bool Is##name(TScanObject*, TScanWork*) {                                           \
        return false;                                                                              \
    }                                                                                              \
    OXA_EXPORT bool Unpack##name(int32_t, TScanObject*, TScanWork*, const char16_t*) {             \
        return false;                                                                              \
    }

OXA_PACKER(UPX)
OXA_PACKER(Crypt)
OXA_PACKER(Yoda)
OXA_PACKER(ASPACK)
OXA_PACKER(FSG)
OXA_PACKER(Mew)
OXA_PACKER(PEDeminisher)
OXA_PACKER(UPack)
