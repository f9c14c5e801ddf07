// Microsoft cabinets over libmspack: the CABMS family, and OpenCabinet / CloseCabinet for
// readers that find a cabinet inside another container (OLE2 documents) and walk it the same
// way.
//
// Items: every non-empty file of the cabinet, in the cabinet's order (stored, MSZIP, Quantum
// and LZX folders). Files of a folder continued from a previous cabinet of a set are passed
// over (their data begins in the other cabinet); a file continued into the next cabinet fails
// to extract and answers skipped. Names are the cabinet's, UTF-8 when flagged so, else in the
// ANSI code page; they are display names only, never paths.
#pragma once

#include "core/container.h"

#include <cstdint>
#include <memory>
#include <span>

namespace oxa::unp {

namespace mspack {
class CabinetWalk;
}

// An open cabinet. Item(index) follows the Container rule: 0 starts the walk again.
class Cabinet final : public Container {
  public:
    explicit Cabinet(std::unique_ptr<mspack::CabinetWalk> walk);
    ~Cabinet() override;
    Cabinet(const Cabinet&) = delete;
    Cabinet& operator=(const Cabinet&) = delete;
    ItemResult Item(int32_t index) override;

  private:
    std::unique_ptr<mspack::CabinetWalk> walk_;
};

// Opens the cabinet whose header is the first byte of `input`: a caller holding a cabinet at
// some offset of a file or image passes an Input from that offset on. `sink` (item-size cap,
// temporary names, engine handle) is copied. Null when no cabinet can be read there.
std::unique_ptr<Cabinet> OpenCabinet(const Input& input, const SinkSettings& sink,
                                     const BudgetLimits& limits = {});
// Closes the cabinet and releases libmspack's state: 0, or OXA_UNP_SKIPPED for none.
int32_t CloseCabinet(std::unique_ptr<Cabinet> cabinet);

// "MSCF" and its zero reserved field at the first byte.
bool SniffCabMs(std::span<const std::byte> head);
// The family's open: OpenCabinet over the request's input (start offset applied).
std::unique_ptr<Container> OpenCabMs(const OpenRequest& request);

} // namespace oxa::unp
