// Builds signature tables record by record and scan records window by window, and a service
// table of the real primitives and oxasrv's detectors and surgery.
#pragma once

#include "base_tables.h"
#include "oxa/services.h"
#include "signature_index.h"
#include "signature_limits.h"
#include "signature_scan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oxa::engine::signatures::test {

struct Seg {
    std::uint8_t kind = 0;
    std::uint8_t area = 0;
    std::int32_t offset = 0;
    std::uint16_t range = 0;
    std::uint32_t link = 0;
    std::vector<std::uint8_t> pattern;
};

struct Cure {
    std::uint8_t area = 0;
    std::uint8_t op = 0;
    std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    std::uint16_t link = 0;
};

enum class Table { Dos, Win32 };

std::vector<std::uint8_t> Hex(const std::string& hex);

class TableBuilder {
  public:
    // Appends a record; answers its index in its table.
    std::size_t Add(Table table, const std::string& name, const std::vector<Seg>& segments,
                    const std::vector<Cure>& cures = {}, std::uint32_t maxCureSize = 0);
    bases::BaseTables& tables() { return tables_; }

  private:
    bases::BaseTables tables_;
};

// A zeroed scan object and work record.
struct Records {
    std::unique_ptr<TScanObject> object = std::make_unique<TScanObject>();
    std::unique_ptr<TScanWork> work = std::make_unique<TScanWork>();
    void Put(std::uint8_t area, std::size_t offset, const std::vector<std::uint8_t>& bytes);
    std::uint8_t* Window(std::uint8_t area);
};

// Primitives (generic forms), oxasrv's detectors and surgery, and an OxaMM stand-in whose
// allocations fail after FailAllocationsAfter(n) successes.
TEngineFunctions RealServices();
void FailAllocationsAfter(int successes); // -1: never fail
int OutstandingAllocations();

// The linear walk; tests of the prefilter set usePrefilter and an index of their own.
ScanEnvironment Environment(const bases::BaseTables& tables, const TEngineFunctions& services);

} // namespace oxa::engine::signatures::test
