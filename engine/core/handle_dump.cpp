#include "handle_dump.h"

#include "dump/error_dump.h"
#include "engine_state.h"
#include "handle_table.h"

#include <string>

namespace oxa::engine {
namespace {

namespace rec = oxa::records;

std::u16string_view ObjectName(const TScanObject& object) {
    std::u16string_view name(object.FileName, OXA_NAME_CHARS);
    return name.substr(0, name.find(u'\0'));
}

void FillAndWrite(std::int32_t handle, const TScanObject& object, std::string_view source,
                  std::string_view message) {
    const EngineState& state = State();
    dump::DumpRequest request;
    request.handle = handle;
    request.source = source;
    request.message = message;
    request.object.fileName = std::u16string(ObjectName(object));
    request.object.vMode = object.VMode;
    request.object.fileHandle =
        static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(rec::GetFileHandle(object)));
    request.object.fileSize = static_cast<std::uint64_t>(rec::GetFileSize(object));
    request.object.archType = rec::GetArchType(object);
    request.object.inMemory = object.InMemory != 0;
    if (object.InMemory != 0 && rec::GetFileHandle(object) != nullptr)
        request.object.memory = {static_cast<const std::byte*>(rec::GetFileHandle(object)),
                                 static_cast<std::size_t>(rec::GetFileSize(object))};
    request.engineFolder = state.engineFolder;
    request.tempFolder = state.tempFolder;
    dump::WriteErrorDump(request);
}

} // namespace

void WriteDump(std::int32_t handle, const TScanObject& object, std::string_view source,
               std::string_view message) noexcept {
    // Building the request copies strings; the dump runs inside a handler and must not
    // throw out of it.
    try {
        FillAndWrite(handle, object, source, message);
    } catch (...) {
    }
}

void WriteDump(std::int32_t handle, std::string_view source, std::string_view message) noexcept {
    const HandleSlot* slot = SlotInUse(handle);
    if (slot == nullptr) return;
    WriteDump(handle, *slot->object.load(std::memory_order_acquire), source, message);
}

} // namespace oxa::engine
