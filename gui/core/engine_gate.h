// The engine the window program scans with, behind a gate: each scan call holds the gate
// shared, and the updater's unload and reload hold it exclusively, so the engine is never
// unloaded under a call into it. The engine may be absent (its binding failed at start-up);
// a scan then reports every object as not scanned instead of calling into nothing.
#pragma once

#include "oxa/client/engine_binding.h"
#include "oxa/engine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>

namespace oxa::gui {

class ScanEngine {
  public:
    virtual ~ScanEngine() = default;
    virtual std::int32_t ScanFile(const std::u16string& fileName, std::int32_t action,
                                  std::uint32_t flags, const TScanOptions& options,
                                  std::span<char, OXA_VIRUS_NAME_SIZE> virusName,
                                  TScanResult& result) = 0;
    // Asks a scan under way to stop at its next break point.
    virtual void Break() = 0;
    virtual TEngineInfo Info() const = 0;
};

// The engine library of a program folder, with the item callback that reports to the scan
// running on the calling thread (see ScanSession).
std::optional<std::unique_ptr<ScanEngine>> LoadClientEngine(const std::string& clientFolder);
// The item callback every engine the window program loads is given.
TItemCallback SessionItemCallback();

class EngineGate {
  public:
    explicit EngineGate(std::unique_ptr<ScanEngine> engine = nullptr);

    // `use` runs with the gate held shared and gets the engine, null when none is bound.
    template <class Use> auto WithEngine(Use&& use) {
        const std::shared_lock lock(mutex_);
        return use(engine_.get());
    }
    // The old engine is released before `load` runs, both with the gate held exclusively.
    void Replace(const std::function<std::unique_ptr<ScanEngine>()>& load);
    bool bound();
    void Break();

  private:
    std::shared_mutex mutex_;
    std::unique_ptr<ScanEngine> engine_;
};

} // namespace oxa::gui
