// Dynamic libraries: dlopen(RTLD_NOW | RTLD_LOCAL), symbol lookup, unload.
#pragma once

#include "oxa/platform/error.h"

#include <string>

namespace oxa::platform {

class DynamicLibrary {
  public:
    static Result<DynamicLibrary> Load(const std::string& path); // message from dlerror()
    DynamicLibrary() = default;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary(); // unloads

    void* Symbol(const char* name) const; // nullptr when absent
    template <class F> F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }
    bool loaded() const { return handle_ != nullptr; }
    void* release(); // keep the library loaded for the rest of the process
    // A symbol of a library kept loaded by release(); nullptr when absent or no handle.
    static void* SymbolIn(void* releasedHandle, const char* name);
    // Whether the library at `path` is loaded in this process (it is not loaded by asking).
    static bool IsLoaded(const std::string& path);

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace oxa::platform
