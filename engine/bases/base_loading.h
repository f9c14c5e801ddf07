// The engine's base files: signature bases ("*.avb") and update archives ("up*.avu") of the
// bases folder, parsed into the process-wide base tables. Called once, by the first
// initialisation, under the engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

struct TEngineFunctions; // the service table, oxa/services.h

namespace oxa::engine {

// The ZIP7_ family of the unpacker, through which update archives are read; any member may be
// null (no unpacker, or a family missing), and then no update archive is read.
struct Zip7Family {
    void* open = nullptr;
    void* getFirst = nullptr;
    void* getNext = nullptr;
    void* close = nullptr;
};

// Loads every base and update archive of `basesFolder` into the tables and sorts them, in two
// steps, so that the signature bases load while the engine binds the unpacker through which
// update archives are read: the signature bases start loading on a thread of their own when
// this is made (they need nothing the unpacker gives); Finish waits for them, then reads the
// update archives, sorts and answers the number of detection records added (registry records
// are not counted).
class BaseFilesLoad {
  public:
    BaseFilesLoad(std::string_view basesFolder, const TEngineFunctions& services);
    BaseFilesLoad(const BaseFilesLoad&) = delete;
    BaseFilesLoad& operator=(const BaseFilesLoad&) = delete;
    ~BaseFilesLoad(); // waits for the signature bases

    std::int32_t Finish(const Zip7Family& zip7);

  private:
    struct Work;
    std::unique_ptr<Work> work_;
};

// Calls `visit` with every detection name of the loaded tables in load order (signature,
// script, macro and registry records), then the checksum names; stops when it returns false.
void ForEachDetectionName(const std::function<bool(std::string_view name)>& visit);

} // namespace oxa::engine
