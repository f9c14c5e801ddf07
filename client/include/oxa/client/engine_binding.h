// Loading the engine library from the program's folder, binding its exports by name and
// creating the one engine handle a program uses.
#pragma once

#include "oxa/engine.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace oxa::client {

enum class LoadFailure {
    NoLibrary,  // no loadable engine library in the folder
    NoInit,     // the library lacks AVEInit
    InitFailed, // AVEInit answered 0
};

struct EngineCallbacks {
    TItemCallback item = nullptr;
    TRegistryCallback registry = nullptr;
};

// An initialised engine: owns the library and the handle. Only AVEInit is required of the
// library; a call of an export it lacks answers as documented below and calls nothing.
class Engine {
  public:
    // `clientFolder` is the program's folder with its closing '/'. The engine is
    // "<clientFolder>oxamotor.so"; AVEInit gets the folder, "<clientFolder>BASES/", the
    // callbacks and "<clientFolder>error.log".
    static std::expected<Engine, LoadFailure> Load(std::string clientFolder,
                                                   const EngineCallbacks& callbacks);
    Engine(Engine&&) noexcept;
    Engine& operator=(Engine&&) noexcept;
    ~Engine(); // releases the handle (when AVEUnLoad is bound), then unloads the library

    std::int32_t handle() const;
    TEngineInfo info() const;
    const std::string& clientFolder() const;

    bool hasScanFile() const;
    bool hasScanRegistry() const;
    bool hasVirList() const;
    bool hasUnLoad() const;

    // OXA_SCAN_CANNOT_OPEN when the engine lacks AVEScanFile (`result` is then cleared).
    std::int32_t ScanFile(const std::u16string& fileName, std::int32_t action,
                          std::int32_t reserved, const TScanOptions& options,
                          std::span<char, OXA_VIRUS_NAME_SIZE> virusName,
                          TScanResult& result) const;
    // false when the engine lacks AVEScanRegistry.
    bool ScanRegistry() const;
    // Asks a scan under way on another thread to stop at its next break point; false when
    // the engine lacks AVEBreak.
    bool Break() const;
    // false when the engine lacks AVEVirList.
    bool VirList(void* user, TVirListCallback callback) const;
    // Releases the handle early: AVEUnLoad's code, or OXA_UNLOAD_NOT_IN_USE when the handle
    // is already released or the engine lacks AVEUnLoad.
    std::int32_t UnLoad();

  private:
    struct State;
    explicit Engine(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "<program folder>/": the folder that Load expects.
std::expected<std::string, std::string> ProgramClientFolder();

// The four bytes from the highest down as decimal numbers joined by '.': 0x00010010 ->
// "0.1.0.16".
std::string FormatEngineVersion(std::uint32_t version);

} // namespace oxa::client
