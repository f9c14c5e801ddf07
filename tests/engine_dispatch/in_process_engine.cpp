/*
 * Starts a single engine for the test process on first demand and gives tests access to its
 * handle, slot and top scan object. The other engine helpers go through EngineHandle, so a test
 * needs no set-up call of its own. Slot and object are shared by all tests in the process, and
 * PrepareFileObject wipes what an earlier scan left in the object. The remaining helpers list
 * files, count allocator blocks and run the toy packer.
 */
#include "in_process_engine.h"

#include "oxa/platform/text.h"
#include "oxa/test/command.h"
#include "requests.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace oxa::engine::test {

namespace fs = std::filesystem;

std::int32_t EngineHandle() {
    static const std::int32_t handle = [] {
        // Static, so the empty bases folder outlives this initialiser and stays until the process
        // exits.
        static const Scratch bases;
        TEngineInfo info{};
        const std::string dist = std::string(OXA_DIST_DIR) + "/";
        const std::int32_t h =
            InitHandle(dist.c_str(), (bases.path() + "/").c_str(), nullptr, nullptr, &info);
        // A throw leaves the handle uninitialised, so the next call tries InitHandle again.
        if (h == 0) throw std::runtime_error("the in-process engine did not initialise");
        return h;
    }();
    return handle;
}

HandleSlot& EngineSlot() {
    return *SlotInUse(EngineHandle());
}

TScanObject& PrepareFileObject(const std::string& path) {
    TScanObject& object = *EngineSlot().object.load();
    std::memset(&object, 0, sizeof object);
    const std::u16string name = platform::Utf8ToUtf16(path);
    // Copies at most OXA_NAME_CHARS - 1 units; the zeroed record supplies the terminator.
    std::memcpy(object.FileName, name.data(),
                std::min<std::size_t>(name.size(), OXA_NAME_CHARS - 1) * sizeof(char16_t));
    return object;
}

std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (!it->is_directory()) files.push_back(it->path().string());
    return files;
}

} // namespace oxa::engine::test

namespace oxa::engine::test {

std::uint32_t OwnerBlocks(std::int32_t owner) {
    EngineHandle();
    const std::string path = std::string(OXA_DIST_DIR) + "/oxamm.so";
    // RTLD_NOLOAD finds only a library already in the process, so the count comes from the
    // engine's own allocator instance.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) throw std::runtime_error("oxamm.so is not loaded");
    using Count = std::uint32_t (*)(std::int32_t);
    const auto count = reinterpret_cast<Count>(::dlsym(library, "OxaMMTestOwnerBlocks"));
    // Without the test export the answer is 0xFFFFFFFF, which cannot pass for a plausible count.
    const std::uint32_t blocks = count ? count(owner) : ~0u;
    ::dlclose(library);
    return blocks;
}

bool PackToy(const std::string& input, const std::string& output, int levels,
             const std::string& mode, int code) {
    return oxa::test::RunShell(std::string(OXAPACK_TOY_PATH) + " --levels " +
                               std::to_string(levels) + " --mode " + mode + " --code " +
                               std::to_string(code) + " '" + input + "' '" + output + "'")
               .status == 0;
}

} // namespace oxa::engine::test
