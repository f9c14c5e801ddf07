// An engine handle in this process (the walkers run in-process, so tests can look at the
// handle's records) over a product folder, with an item callback that records every report,
// and a scratch folder where fixtures are made with real tools.
#pragma once

#include "oxa/engine.h"
#include "oxa/test/scoped_environment.h"
#include "oxa/test/scratch_folder.h"
#include "scan_context.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oxa::engine::test {

struct ItemReport {
    std::string name;
    std::int32_t result = 0;
    std::string virus;
    // Files in the engine's temporary folder while the item was reported: an item delivered in
    // a file is reported before its file is deleted (items decoded with it may be there too).
    std::size_t tempFiles = 0;
};

// Every item callback of the process, in order; the callback answers -1 from the report with
// number `breakAt` (1-based; 0: never).
struct ItemLog {
    std::vector<ItemReport> reports;
    std::size_t breakAt = 0;
};
ItemLog& Items();

class Scratch : public oxa::test::ScratchFolder {
  public:
    Scratch() : ScratchFolder("oxa-recursion") {}
    // Runs a program in the scratch folder; fails the test when it does not exit with 0.
    void Run(const std::vector<std::string>& argv) const;
    // An empty bases folder inside (made at the first call), ending in '/'.
    std::string Bases() const;
};

struct ScanOutcome {
    std::int32_t code = 0;
    TScanResult result{};
    std::string name;
};

TScanOptions EveryContainer(bool decorated);

class Session {
  public:
    // Sets the environment first (read when the libraries load), then creates a handle; the
    // variables get their earlier values back when the session ends, so that the next test in
    // the process starts from the same environment.
    Session(const std::string& productFolder, const std::string& basesFolder,
            const std::map<std::string, std::string>& environment = {});
    ~Session();
    std::int32_t handle() const { return handle_; }
    // `methods`: the engine's own table when null.
    ScanOutcome Scan(const std::string& path, const TScanOptions& options,
                     std::int32_t action = OXA_ACTION_CHECK,
                     const ScanMethods* methods = nullptr) const;

  private:
    std::unique_ptr<oxa::test::ScopedEnvironment> environment_; // outlives the handle
    std::int32_t handle_ = 0;
};

// Files left in the engine's per-process temporary folder.
std::vector<std::string> TempFolderFiles();

// True when this run hands items to the engine in temporary files: ctest runs the walk tests a
// second time with OXA_TEST_MM_ITEM_CAP=1 (read once, when the memory library loads), so that
// every item buffer is refused and the unpacker writes each item to a file.
bool ItemsDeliveredInFiles();

std::string DistFolder();

} // namespace oxa::engine::test
