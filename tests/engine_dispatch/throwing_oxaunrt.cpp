// A broken oxaunrt for failure tests: it recognises the toy format like the real stand-in,
// but every unpacker throws out of the library instead of answering.
#include "standin_support.h"
#include "toy_unpack.h"

#include <stdexcept>

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

#define OXA_THROWING_PACKER(name, code)                                                            \
    OXA_EXPORT bool Is##name(TScanObject* object, TScanWork*) {                                    \
        return object && oxa::toy::IsToyPacked(*object, code);                                     \
    }                                                                                              \
    OXA_EXPORT bool Unpack##name(int32_t, TScanObject*, TScanWork*, const char16_t*) {             \
        throw std::runtime_error("unpacker " #name " broke");                                      \
    }

OXA_THROWING_PACKER(ASPACK, 1)
OXA_THROWING_PACKER(Crypt, 2)
OXA_THROWING_PACKER(FSG, 3)
OXA_THROWING_PACKER(Mew, 4)
OXA_THROWING_PACKER(PEDeminisher, 5)
OXA_THROWING_PACKER(UPack, 6)
OXA_THROWING_PACKER(Yoda, 7)
OXA_THROWING_PACKER(UPX, 8)
