#include "recursion_session.h"

#include "engine_state.h"
#include "oxa/platform/process_run.h"
#include "oxa/platform/text.h"
#include "oxa/test/command.h"
#include "requests.h"
#include "scanners.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace oxa::engine::test {

namespace fs = std::filesystem;

ItemLog& Items() {
    static ItemLog log;
    return log;
}

namespace {

std::int32_t RecordItem(std::int32_t, const char16_t* name, std::int32_t result,
                        const char* virus) {
    ItemLog& log = Items();
    log.reports.push_back({name ? platform::Utf16ToUtf8(name) : std::string(), result,
                           virus ? virus : "", TempFolderFiles().size()});
    return log.breakAt != 0 && log.reports.size() == log.breakAt ? OXA_ITEM_CALLBACK_BREAK : 0;
}

} // namespace

void Scratch::Run(const std::vector<std::string>& argv) const {
    const oxa::test::CommandRun run = oxa::test::Run({.argv = argv, .folder = path()});
    ASSERT_EQ(run.status, 0) << argv[0] << ": " << run.output << run.errors;
}

std::string Scratch::Bases() const {
    return Folder("BASES") + "/";
}

TScanOptions EveryContainer(bool decorated) {
    TScanOptions options{};
    options.ArchiveTypes = 0x7FFF;
    options.InstallerTypes = OXA_INSTALLER_NSIS | OXA_INSTALLER_WISE;
    options.ContainerTypes =
        OXA_CONTAINER_OLE2_ITEMS | OXA_CONTAINER_CHM | OXA_CONTAINER_EMBEDDED_EXE;
    options.Flags = decorated ? OXA_FLAG_CONTAINER_KIND_IN_NAMES : 0;
    return options;
}

Session::Session(const std::string& productFolder, const std::string& basesFolder,
                 const std::map<std::string, std::string>& environment)
    : environment_(std::make_unique<oxa::test::ScopedEnvironment>(environment)) {
    TEngineInfo info{};
    handle_ = InitHandle(productFolder.c_str(), basesFolder.c_str(), &RecordItem, nullptr, &info);
    if (handle_ == 0) throw std::runtime_error("no engine handle");
}

Session::~Session() {
    UnloadHandle(handle_);
}

ScanOutcome Session::Scan(const std::string& path, const TScanOptions& options, std::int32_t action,
                          const ScanMethods* methods) const {
    ScanOutcome outcome;
    char name[OXA_VIRUS_NAME_SIZE] = {};
    const std::u16string wide = platform::Utf8ToUtf16(path);
    outcome.code = ScanFile(methods != nullptr ? *methods : EngineScanMethods(), handle_,
                            wide.c_str(), action, &options, name, &outcome.result);
    outcome.name = name;
    return outcome;
}

std::vector<std::string> TempFolderFiles() {
    std::vector<std::string> files;
    const std::string& folder = State().tempFolder;
    if (folder.empty() || !fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    return files;
}

bool ItemsDeliveredInFiles() {
    const char* cap = std::getenv("OXA_TEST_MM_ITEM_CAP");
    return cap != nullptr && *cap != '\0';
}

std::string DistFolder() {
    return std::string(OXA_DIST_DIR) + "/";
}

} // namespace oxa::engine::test
