// The step that scans an object one level below another: records from the memory library,
// the open, the dispatch, and the end (what the child opened is closed, a result it owns goes
// back, its temporary file is removed). Used by the unpacked layer of a packed executable and
// by every container walk.
#pragma once

#include "scan_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace oxa::engine {

// How a child ends.
struct ChildEnd {
    // Removed whether or not it exists (an unpacker may fail after creating it); empty: none.
    std::u16string temporaryFile;
    // Its FileHandle when it still holds the parent's (an unpacker that answered false): not
    // released.
    const void* parentHandle = nullptr;
    // An in-memory child whose block came from the memory library for it (an unpacked layer);
    // a container item's buffer belongs to the unpacker and is not released.
    bool ownsMemory = false;
};

class ChildObject {
  public:
    // Zeroed records (a container item).
    explicit ChildObject(const ScanContext& parent);
    // Records that start as a copy of the parent's (an unpacked layer).
    ChildObject(const ScanContext& parent, const TScanObject& object, const TScanWork& work);
    ChildObject(const ChildObject&) = delete;
    ChildObject& operator=(const ChildObject&) = delete;
    ~ChildObject();

    // False when the memory library refused either record; the child is then not scanned.
    [[nodiscard]] bool ok() const { return object_ != nullptr && work_ != nullptr; }
    // Before Open the engine writes only the object's own fields, never its four windows
    // (mode, names, handle, size, results): a child ended then has only those to clear.
    TScanObject& object() { return *object_; }
    // Open, Dispatch and the work record hand both records to code that may write anywhere in
    // them (the object services, the scanners, the unpackers); End then clears them whole.
    TScanWork& work() {
        handedOn_ = true;
        return *work_;
    }

    // Opens and classifies the prepared object (a file named by FileName, or the memory
    // block in FileHandle and FileSize), both probes on.
    [[nodiscard]] bool Open();
    // Dispatches the object at `depth` in the parent's request.
    [[nodiscard]] DispatchOutcome Dispatch(std::int32_t depth);
    // Closes and releases what the object holds as `how` says and zeroes both records, ready
    // for the next child of the same walk (at the cost of what may have been written).
    void End(const ChildEnd& how);
    // End(how) when the child is left without an End of its own (an unpacker's answer, an
    // exception on the way); End clears it.
    void EndOnExit(ChildEnd how) { endOnExit_ = std::move(how); }

  private:
    void Obtain();
    void ZeroRecords();

    const ScanContext& parent_;
    TScanObject* object_ = nullptr;
    TScanWork* work_ = nullptr;
    std::optional<ChildEnd> endOnExit_;
    bool handedOn_ = false; // the records went to code that may write anywhere in them
};

} // namespace oxa::engine
