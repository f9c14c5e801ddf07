// oxamotor.so loaded from a product folder with every export bound by name.
#pragma once

#include "oxa/engine.h"
#include "oxa/platform/dynlib.h"

#include <expected>
#include <string>

namespace oxa::probe {

class EngineLibrary {
  public:
    // dlopen(RTLD_NOW | RTLD_LOCAL) of "<distFolder>/oxamotor.so"; the message names the step.
    static std::expected<EngineLibrary, std::string> Load(const std::string& distFolder);
    EngineLibrary(EngineLibrary&& other) noexcept = default;
    EngineLibrary& operator=(EngineLibrary&& other) noexcept = default;
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;
    ~EngineLibrary() = default; // unloads

    // Closes the library now.
    void Close();

    // True while the dynamic loader still has the library at `path` loaded.
    static bool StillLoaded(const std::string& path);

    const std::string& path() const { return path_; }

    TAVEInit init = nullptr;
    TAVESetOptions setOptions = nullptr;
    TAVEScanFile scanFile = nullptr;
    TAVEScanMemory scanMemory = nullptr;
    TAVEScanRegistry scanRegistry = nullptr;
    TAVEBreak breakScan = nullptr;
    TAVEUnLoad unLoad = nullptr;
    TAVEVirList virList = nullptr;

  private:
    EngineLibrary(platform::DynamicLibrary library, std::string path)
        : library_(std::move(library)), path_(std::move(path)) {}
    platform::DynamicLibrary library_;
    std::string path_;
};

} // namespace oxa::probe
