// The engine core linked into the test itself, initialised once from the product folder
// (build/dist) with empty bases, so tests reach OpenScanObject, DispatchObject and the
// service table directly on a real handle.
#pragma once

#include "handle_table.h"
#include "oxa/scan_records.h"
#include "oxa/test/command.h"
#include "oxa/test/scratch_folder.h"

#include <cstdint>
#include <string>

namespace oxa::engine::test {

// Handle 1 of the in-process engine (initialised at the first call).
std::int32_t EngineHandle();
HandleSlot& EngineSlot();

// The handle's top scan object, cleared and prepared as a file object named `path`.
TScanObject& PrepareFileObject(const std::string& path);

// A scratch folder removed with everything in it.
class Scratch : public oxa::test::ScratchFolder {
  public:
    Scratch() : ScratchFolder("oxa-dispatch-test") {}
};

// Every regular file under `folder`, recursively (empty when the folder is missing).
std::vector<std::string> FilesUnder(const std::string& folder);

} // namespace oxa::engine::test

namespace oxa::engine::test {

// Live OxaMM blocks of an owner, from the oxamm.so the in-process engine loaded.
std::uint32_t OwnerBlocks(std::int32_t owner);

// Packs `input` into `output` with tools/oxapack-toy; true when it worked.
bool PackToy(const std::string& input, const std::string& output, int levels,
             const std::string& mode, int code = 8);

} // namespace oxa::engine::test
