// libmspack's file layer over the reader kit, for any reader built on libmspack.
//
// libmspack never opens a file itself: it hands the "file name" it was given to the
// mspack_system's open, untouched. A name here is therefore the address of an Endpoint, which
// says what the name stands for: the container's Input (memory or file, start offset already
// applied, so libmspack's offset 0 is the container's first byte) or an ItemSink (item buffer
// or temporary file, with the item-size cap and the budget). libmspack needs no change for
// any of the three.
//
//   MspackSystem system;
//   MspackEndpoint source = MspackEndpoint::Reading(input, &budget);
//   decompressor->open(decompressor, source.name());         // reads through `input`
//   MspackEndpoint target = MspackEndpoint::Writing(sink);
//   decompressor->extract(decompressor, file, target.name()); // writes through `sink`
//
// Reads are positional over the Input; a seek before the first byte is refused; a read polls
// the budget (stop flag and time), so a decode stops soon after a break. A write the sink
// refuses (past the cap or the declared size, budget, disk) answers -1 and libmspack abandons
// the item. Blocks come from HookedAlloc. Endpoints must outlive every handle opened on them.
#pragma once

#include "core/budget.h"
#include "core/input.h"
#include "core/item_sink.h"

#include <mspack.h>

namespace oxa::unp::shims {

class MspackEndpoint {
  public:
    static MspackEndpoint Reading(const Input& input, Budget* budget) {
        return MspackEndpoint(&input, budget, nullptr);
    }
    static MspackEndpoint Writing(ItemSink& sink) {
        return MspackEndpoint(nullptr, nullptr, &sink);
    }
    MspackEndpoint(const MspackEndpoint&) = delete;
    MspackEndpoint& operator=(const MspackEndpoint&) = delete;
    MspackEndpoint(MspackEndpoint&&) = delete;
    MspackEndpoint& operator=(MspackEndpoint&&) = delete;

    // The opaque name to hand libmspack for this endpoint.
    [[nodiscard]] const char* name() const { return reinterpret_cast<const char*>(this); }

    const Input* input() const { return input_; }
    Budget* budget() const { return budget_; }
    ItemSink* sink() const { return sink_; }

  private:
    MspackEndpoint(const Input* input, Budget* budget, ItemSink* sink)
        : input_(input), budget_(budget), sink_(sink) {}
    const Input* input_;
    Budget* budget_;
    ItemSink* sink_;
};

// The table handed to libmspack's decompressor constructors; one per decompressor or shared,
// it holds no state of its own.
class MspackSystem {
  public:
    MspackSystem();
    MspackSystem(const MspackSystem&) = delete;
    MspackSystem& operator=(const MspackSystem&) = delete;
    mspack_system* get() { return &table_; }

  private:
    mspack_system table_{};
};

} // namespace oxa::unp::shims
