// Fixtures of the checksum tests: files and bases made at test time, bases compiled with the
// real oxabase, scan objects windowed as the object services window a file, and the service
// slots of checksum detection bound to the primitives.
#pragma once

#include "bases/base_tables.h"
#include "bases/payload_parsers.h"
#include "crc32_two_lane.h"
#include "forms_search.h"
#include "oxa/classify/object_class.h"
#include "oxa/platform/process_run.h"
#include "oxa/scan_records.h"
#include "oxa/services.h"
#include "oxa/test/primitive_services.h"
#include "oxa/test/scratch_folder.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace oxa::engine::checksum::testing {

using Bytes = std::vector<std::uint8_t>;

using TempFolder = oxa::test::ScratchFolder;

inline Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// `oxabase compile SRC -o OUT [--payload]`; throws with the tool's output on failure.
inline void Compile(const std::string& source, const std::string& out, bool payload) {
    std::vector<std::string> argv{OXABASE_PATH, "compile", source, "-o", out};
    if (payload) argv.push_back("--payload");
    auto run = platform::RunProgram(argv);
    if (!run || run->exitCode != 0)
        throw std::runtime_error("oxabase compile failed: " + (run ? run->out : ""));
}

// Tables from one base source compiled by oxabase (file= paths relative to `folder`).
inline std::unique_ptr<bases::BaseTables> TablesCompiled(const TempFolder& folder,
                                                         const std::string& source) {
    folder.File("base.src", source);
    Compile(folder / "base.src", folder / "base.payload", true);
    auto tables = std::make_unique<bases::BaseTables>();
    if (auto parsed = bases::ParsePayload(folder.Bytes("base.payload"), *tables); !parsed)
        throw std::runtime_error(parsed.error());
    return tables;
}

// A file object as the object services leave it (oxa_classify's PlanWindows): the first
// 65,536 bytes in ObjectWindow1, the last 65,536 at the end of ObjectWindow2.
inline std::unique_ptr<TScanObject> FileObject(const Bytes& file) {
    auto object = std::make_unique<TScanObject>();
    std::memset(object.get(), 0, sizeof(TScanObject));
    const classify::WindowPlan plan = classify::PlanWindows(file.size());
    if (plan.head_length > 0) std::memcpy(object->ObjectWindow1, file.data(), plan.head_length);
    if (plan.tail_length > 0)
        std::memcpy(object->ObjectWindow2 + plan.tail_position, file.data() + plan.tail_offset,
                    plan.tail_length);
    records::SetFileSize(*object, static_cast<std::int64_t>(file.size()));
    records::SetHeadLength(*object, static_cast<std::int32_t>(plan.head_length));
    records::SetWindow2Length(*object, static_cast<std::int32_t>(plan.window2_length));
    return object;
}

inline std::unique_ptr<TScanWork> EmptyWork() {
    auto work = std::make_unique<TScanWork>();
    std::memset(work.get(), 0, sizeof(TScanWork));
    return work;
}

inline TEngineFunctions ChecksumServices() {
    return oxa::test::PrimitiveServices();
}

inline std::string NameOf(const TScanObject& object) {
    return std::string(object.VirusName, strnlen(object.VirusName, sizeof object.VirusName));
}

} // namespace oxa::engine::checksum::testing
