// The libFuzzer harness every unpacker reader uses; a reader's harness is one line:
//
//   #include "unp_reader_fuzzer.h"
//   OXA_UNP_READER_FUZZER(oxa::unp::OpenToy)
//
// Each input is copied against a guard page, capped, and walked in memory by the test kit's
// walk with a small item cap: even inputs deliver into buffers, odd ones into temporary files,
// every third through the stingy input (a harness whose reader reads the whole image may pick
// a smaller share: one read per byte costs it far more than its other inputs). Temporary files
// land in one folder made at start-up and removed at exit; a file left behind after a walk is a
// fault and aborts.
#pragma once

#include "guarded_copy.h"
#include "scratch_folder.h"
#include "walk.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace oxa::fuzz {

inline constexpr std::size_t kMaxReaderInput = 1u << 20;
inline constexpr int32_t kFuzzMaxItemSize = 1 << 20;
inline constexpr int kFuzzMaxCalls = 256;

// With TZ unset, glibc's mktime stats /etc/localtime on every call to see whether it changed, and
// libarchive converts each RAR item's times with mktime: 46 stats an input, more than half of the
// RAR harness's system time. Naming the same file once in TZ reads it once; the zone is the same.
inline void PinTimeZone() {
    static const bool pinned = setenv("TZ", ":/etc/localtime", 0) == 0;
    (void)pinned;
}

inline const std::string& ReaderTempFolder() {
    static const ScratchFolder folder("/tmp/oxa_unp_fuzz_");
    return folder.path();
}

// `startOffset` is the container's offset in the input, for families opened at an offset that
// a probe found (a Wise installer's header). Inputs whose size is a multiple of `stingyEvery`
// go through the stingy input (none when it is 0); an odd value keeps both deliveries among
// them.
inline int RunReader(unp::OpenFunction open, const std::uint8_t* data, std::size_t size,
                     std::int32_t startOffset = 0, std::size_t stingyEvery = 3) {
    if (size == 0 || size > kMaxReaderInput) return 0;
    PinTimeZone();
    const GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    unp::kit::WalkOptions options;
    options.delivery = size % 2 == 0 ? unp::kit::Delivery::Buffers : unp::kit::Delivery::Files;
    options.stingy = stingyEvery != 0 && size % stingyEvery == 0;
    options.maxItemSize = kFuzzMaxItemSize;
    options.maxCalls = kFuzzMaxCalls;
    options.tempFolder = ReaderTempFolder();
    options.startOffset = startOffset;
    options.keepBytes = false; // nothing here compares contents; reading files back cost a tenth
    const auto bytes = std::as_bytes(copy.bytes());
    const unp::kit::WalkOutcome walk = unp::kit::Walk(open, bytes, options);
    if (walk.leftovers != 0) std::abort(); // a partial file escaped its sink
    return 0;
}

} // namespace oxa::fuzz

#define OXA_UNP_READER_FUZZER(open)                                                                \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {            \
        return oxa::fuzz::RunReader(&(open), data, size);                                          \
    }
