// AVEVirList: the detection names of the base tables, then those of the base libraries.
#include "base_libraries.h"
#include "bases/base_loading.h"
#include "engine_limits.h"
#include "engine_state.h"
#include "outside_call.h"
#include "requests.h"

#include <array>
#include <string>

namespace oxa::engine {

void ListDetectionNames(void* user, TVirListCallback callback) {
    if (callback == nullptr) return;
    platform::Lock lock(State().engineLock);
    bool stopped = false;
    auto emit = [&](const char* name) {
        stopped = callback(user, name) != 0;
        return !stopped;
    };
    ForEachDetectionName([&](std::string_view name) { return emit(std::string(name).c_str()); });
    for (BaseKind kind : {BaseKind::Script, BaseKind::Win32}) {
        const BaseLibrary& base = BaseLibraryOf(kind);
        if (stopped || base.module == nullptr) continue;
        const std::int32_t count = CallOutside(base.initBase, std::int32_t{0});
        for (std::int32_t index = 1; index <= count && !stopped; ++index) {
            std::array<char, kBaseNameBuffer> name{};
            CallOutsideVoid(base.virusList, index, name.data());
            name.back() = '\0'; // a library that fills the whole buffer still ends here
            emit(name.data());
        }
    }
}

} // namespace oxa::engine
