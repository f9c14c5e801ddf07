/*
 * Wraps the client engine as a ScanEngine and guards its lifetime with a shared mutex. Scans and
 * Break share the lock, while Replace takes it alone and so waits for running calls to finish.
 */
#include "core/engine_gate.h"

#include "core/scan_session.h"

namespace oxa::gui {
namespace {

class ClientScanEngine final : public ScanEngine {
  public:
    explicit ClientScanEngine(client::Engine engine) : engine_(std::move(engine)) {}

    std::int32_t ScanFile(const std::u16string& fileName, std::int32_t action, std::uint32_t flags,
                          const TScanOptions& options,
                          std::span<char, OXA_VIRUS_NAME_SIZE> virusName,
                          TScanResult& result) override {
        return engine_.ScanFile(fileName, action, static_cast<std::int32_t>(flags), options,
                                virusName, result);
    }
    void Break() override { (void)engine_.Break(); }
    TEngineInfo Info() const override { return engine_.info(); }

  private:
    client::Engine engine_;
};

} // namespace

TItemCallback SessionItemCallback() {
    return &ScanSessionItemCallback;
}

std::optional<std::unique_ptr<ScanEngine>> LoadClientEngine(const std::string& clientFolder) {
    auto engine = client::Engine::Load(clientFolder, {SessionItemCallback(), nullptr});
    if (!engine) return std::nullopt;
    return std::make_unique<ClientScanEngine>(std::move(*engine));
}

EngineGate::EngineGate(std::unique_ptr<ScanEngine> engine) : engine_(std::move(engine)) {}

void EngineGate::Replace(const std::function<std::unique_ptr<ScanEngine>()>& load) {
    // Must not be called from inside WithEngine on the same thread, which already holds the lock.
    const std::unique_lock lock(mutex_);
    // Done before loading, so the gate stays empty if `load` throws or returns null.
    engine_.reset();
    engine_ = load();
}

bool EngineGate::bound() {
    const std::shared_lock lock(mutex_);
    return engine_ != nullptr;
}

void EngineGate::Break() {
    // A shared lock lets this run beside the scan it is meant to stop; an exclusive one would wait
    // for that scan to end.
    const std::shared_lock lock(mutex_);
    if (engine_) engine_->Break();
}

} // namespace oxa::gui
