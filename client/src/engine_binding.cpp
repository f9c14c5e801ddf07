#include "oxa/client/engine_binding.h"

#include "oxa/platform/dynlib.h"
#include "oxa/platform/path.h"

#include <cstring>

namespace oxa::client {

namespace platform = oxa::platform;

struct Engine::State {
    platform::DynamicLibrary library;
    TAVEScanFile scanFile = nullptr;
    TAVEScanRegistry scanRegistry = nullptr;
    TAVEUnLoad unLoad = nullptr;
    TAVEBreak breakScan = nullptr;
    TAVEVirList virList = nullptr;
    std::int32_t handle = 0;
    TEngineInfo info{};
    std::string clientFolder;
    std::string basesFolder;
    std::string errorLog;

    ~State() {
        if (handle != 0 && unLoad) unLoad(handle);
    }
};

std::expected<Engine, LoadFailure> Engine::Load(std::string clientFolder,
                                                const EngineCallbacks& callbacks) {
    auto state = std::make_unique<State>();
    auto library =
        platform::DynamicLibrary::Load(platform::LibraryPath(clientFolder, "oxamotor.dll"));
    if (!library) return std::unexpected(LoadFailure::NoLibrary);
    state->library = std::move(*library);

    const auto init = state->library.Function<TAVEInit>("AVEInit");
    if (!init) {
        // A library without AVEInit stays mapped for the rest of the process, as the binding
        // has always left it.
        state->library.release();
        return std::unexpected(LoadFailure::NoInit);
    }
    state->scanFile = state->library.Function<TAVEScanFile>("AVEScanFile");
    state->scanRegistry = state->library.Function<TAVEScanRegistry>("AVEScanRegistry");
    state->unLoad = state->library.Function<TAVEUnLoad>("AVEUnLoad");
    state->breakScan = state->library.Function<TAVEBreak>("AVEBreak");
    state->virList = state->library.Function<TAVEVirList>("AVEVirList");

    state->clientFolder = std::move(clientFolder);
    state->basesFolder = state->clientFolder + "BASES/";
    state->errorLog = state->clientFolder + "error.log";
    TEngineInfo info{};
    state->handle = init(state->clientFolder.c_str(), state->basesFolder.c_str(), 0, callbacks.item,
                         callbacks.registry, state->errorLog.c_str(), &info);
    if (state->handle == 0) return std::unexpected(LoadFailure::InitFailed);
    state->info = info;
    return Engine(std::move(state));
}

Engine::Engine(std::unique_ptr<State> state) : state_(std::move(state)) {}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

std::int32_t Engine::handle() const {
    return state_->handle;
}
TEngineInfo Engine::info() const {
    return state_->info;
}
const std::string& Engine::clientFolder() const {
    return state_->clientFolder;
}
bool Engine::hasScanFile() const {
    return state_->scanFile != nullptr;
}
bool Engine::hasScanRegistry() const {
    return state_->scanRegistry != nullptr;
}
bool Engine::hasVirList() const {
    return state_->virList != nullptr;
}
bool Engine::hasUnLoad() const {
    return state_->unLoad != nullptr;
}

std::int32_t Engine::ScanFile(const std::u16string& fileName, std::int32_t action,
                              std::int32_t reserved, const TScanOptions& options,
                              std::span<char, OXA_VIRUS_NAME_SIZE> virusName,
                              TScanResult& result) const {
    if (!state_->scanFile) {
        std::memset(&result, 0, sizeof result);
        return OXA_SCAN_CANNOT_OPEN;
    }
    return state_->scanFile(state_->handle, fileName.c_str(), action, reserved, &options,
                            virusName.data(), &result);
}

bool Engine::ScanRegistry() const {
    if (!state_->scanRegistry) return false;
    state_->scanRegistry(state_->handle, 0);
    return true;
}

bool Engine::Break() const {
    if (!state_->breakScan || state_->handle == 0) return false;
    state_->breakScan(state_->handle);
    return true;
}

bool Engine::VirList(void* user, TVirListCallback callback) const {
    if (!state_->virList) return false;
    state_->virList(user, callback);
    return true;
}

std::int32_t Engine::UnLoad() {
    if (!state_->unLoad || state_->handle == 0) return OXA_UNLOAD_NOT_IN_USE;
    const std::int32_t code = state_->unLoad(state_->handle);
    state_->handle = 0;
    return code;
}

std::expected<std::string, std::string> ProgramClientFolder() {
    auto folder = platform::ProgramFolder();
    if (!folder) return std::unexpected(folder.error().message);
    return *folder + "/";
}

std::string FormatEngineVersion(std::uint32_t version) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '.';
        text += std::to_string((version >> shift) & 0xFFu);
    }
    return text;
}

} // namespace oxa::client
