// oxasrv: the log calls of the modules.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

// Logging goes to the journal.
OXA_EXPORT void AddLog(int32_t handle, const char* text) {
    try {
        Journal("oxasrv AddLog handle=" + std::to_string(handle) + " " + (text ? text : ""));
    } catch (...) {
    }
}

OXA_EXPORT void AddLogW(int32_t handle, const char16_t* text) {
    try {
        Journal("oxasrv AddLogW handle=" + std::to_string(handle) + " " + oxa::standin::Utf8(text));
    } catch (...) {
    }
}
