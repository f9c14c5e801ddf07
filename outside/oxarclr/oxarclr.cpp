// oxarclr stand-in: the clean-up module library. This version ends no process and edits no
// hosts file: each call only appends one line to the journal named by OXA_TEST_JOURNAL
// (outside/README.md gives the line formats).
#include "standin_support.h"

#include <string>

#define OXA_EXPORT extern "C" __attribute__((visibility("default")))

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}

OXA_EXPORT void KillInRun(int32_t handle, const char16_t* fileName, int32_t flag) {
    try {
        oxa::standin::Journal("oxarclr KillInRun handle=" + std::to_string(handle) + " flag=" +
                              std::to_string(flag) + " file=" + oxa::standin::Utf8(fileName));
    } catch (...) {
    }
}

OXA_EXPORT void ClearHosts(int32_t handle, TScanObject* object) {
    try {
        std::u16string name;
        if (object) {
            // The object's name is read without trusting a terminator inside the field.
            const auto* field =
                reinterpret_cast<const unsigned char*>(object) + offsetof(TScanObject, FileName);
            for (std::size_t i = 0; i < OXA_NAME_CHARS; ++i) {
                const auto c = oxa::records::Load<char16_t>(field + 2 * i);
                if (c == 0) break;
                name.push_back(c);
            }
        }
        oxa::standin::Journal("oxarclr ClearHosts handle=" + std::to_string(handle) +
                              " file=" + oxa::standin::Utf8(name.c_str()));
    } catch (...) {
    }
}
