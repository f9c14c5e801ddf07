// oxasrv stand-in: the object services module library (outside/README.md). Each concern of
// the library lives in its own file; this one keeps the service table.
#include "oxasrv_common.h"

using namespace oxa::records;
using namespace oxa::oxasrv;

OXA_EXPORT void SaveFunctions(const TEngineFunctions* table) {
    oxa::standin::gTable.store(table, std::memory_order_release);
}
