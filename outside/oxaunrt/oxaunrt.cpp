// oxaunrt stand-in: the run-time unpacker module library. Each packer name unpacks the toy
// format (toy_format.h) carrying its packer code; nothing else is recognised.
#include "standin_support.h"
#include "toy_unpack.h"

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

#define OXA_PACKER(name, code)                                                                     \
    OXA_EXPORT bool Is##name(TScanObject* object, TScanWork* work) {                               \
        try {                                                                                      \
            return object && work && oxa::toy::IsToyPacked(*object, code);                         \
        } catch (...) {                                                                            \
            return false;                                                                          \
        }                                                                                          \
    }                                                                                              \
    OXA_EXPORT bool Unpack##name(int32_t handle, TScanObject* object, TScanWork* work,             \
                                 const char16_t* tempName) {                                       \
        try {                                                                                      \
            return object && work && oxa::toy::UnpackToy(handle, *object, *work, code, tempName);  \
        } catch (...) {                                                                            \
            return false;                                                                          \
        }                                                                                          \
    }

OXA_PACKER(ASPACK, 1)
OXA_PACKER(Crypt, 2)
OXA_PACKER(FSG, 3)
OXA_PACKER(Mew, 4)
OXA_PACKER(PEDeminisher, 5)
OXA_PACKER(UPack, 6)
OXA_PACKER(Yoda, 7)
OXA_PACKER(UPX, 8)
