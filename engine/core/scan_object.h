// Opening, classifying and closing one scan object.
//
// A file object's FileHandle holds its open descriptor as a pointer-width value; a memory
// object's holds the block's address.
#pragma once

#include "oxa/scan_records.h"
#include "scan_context.h"

#include <cstdint>

namespace oxa::engine {

// Opens `object` (FileName of a file object, or FileHandle and FileSize of a memory object)
// and classifies it through the object services. True when it may be dispatched; true also
// for an empty object, which is then left closed and unclassified (the caller tests
// FileSize). Only regular files are opened. False leaves the object closed.
[[nodiscard]] bool OpenScanObject(std::int32_t handle, TScanObject& object, TScanWork& work,
                                  bool tarProbe, bool wiseProbe);

// "070701"/"070702"/"070707" or a binary cpio magic at the head, and "TRAILER!!!" in the
// 512 bytes of ObjectWindow2 that start 65,023 bytes into it.
bool IsCpioArchive(const TScanObject& object);

// Closes the object on every way out of the scope that opened it.
class ScanObjectCloser {
  public:
    explicit ScanObjectCloser(TScanObject& object) : object_(object) {}
    ScanObjectCloser(const ScanObjectCloser&) = delete;
    ScanObjectCloser& operator=(const ScanObjectCloser&) = delete;
    ~ScanObjectCloser() { CloseScanObject(object_); }

  private:
    TScanObject& object_;
};

} // namespace oxa::engine
