// Break latency of a running decode: the caller's break byte is set while the 7-Zip family
// decodes a large solid block, and the time until the item call returns is printed. The
// archive is made by run.sh (a solid 7z of 10 GiB of zeros followed by a small file, so the
// small file is reached only by decoding, and throwing away, the whole block before it).
// Usage: unpacker_break_bench ARCHIVE [SECONDS_BEFORE_BREAK]
#include "oxa/oxamm.h"
#include "oxa/platform/dynlib.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "oxa/unpacker_client.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int32_t RefuseItem(int32_t, void**, uint32_t) {
    return OXAMM_E_NO_MEMORY; // items go to files, so nothing large is held in memory
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    using namespace oxa;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ARCHIVE [SECONDS_BEFORE_BREAK]\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[1];
    const double before = argc > 2 ? std::atof(argv[2]) : 1.0;
    auto mm = platform::DynamicLibrary::Load(platform::JoinPath(OXA_DIST_DIR, "oxamm.so"));
    auto unp = platform::DynamicLibrary::Load(platform::JoinPath(OXA_DIST_DIR, "oxaunp1.so"));
    if (!mm || !unp) {
        std::fprintf(stderr, "cannot load the libraries from %s\n", OXA_DIST_DIR);
        return 2;
    }
    mm->release();
    auto memInit = unp->Function<decltype(&MemInit)>("MemInit");
    auto init = unp->Function<decltype(&Init)>("Init");
    auto setBreak = unp->Function<decltype(&SetBreakFlag)>("SetBreakFlag");
    const auto family =
        unp::BindFamily("ZIP7", [&](const char* name) { return unp->Function<void*>(name); });
    if (!memInit || !init || !setBreak || !family) {
        std::fprintf(stderr, "exports missing\n");
        return 2;
    }
    memInit(mm->Function<OxaUnpAllocate>("AllocateMemory"),
            mm->Function<OxaUnpReallocate>("ReAllocateMemory"),
            mm->Function<OxaUnpRelease>("FreeMemory"), mm->Function<OxaUnpOwns>("IsOurHandle"),
            &RefuseItem, mm->Function<OxaUnpReallocate>("ArcReAllocateMemory"),
            mm->Function<OxaUnpRelease>("ArcFreeMemory"));
    auto temp = platform::ProcessTempFolder();
    if (!temp) return 2;
    init(platform::Utf8ToUtf16(*temp).c_str());

    constexpr int32_t kCtx = 1;
    volatile std::uint8_t breakByte = 0;
    setBreak(kCtx, &breakByte);
    const std::u16string wide = platform::Utf8ToUtf16(archive);
    const unp::OpenContainer container(*family,
                                       family->open(kCtx, wide.c_str(), 0, nullptr, 0, 0x7FFFFFFF));
    if (!container) {
        std::fprintf(stderr, "cannot open %s\n", archive.c_str());
        return 2;
    }

    std::atomic<bool> done{false};
    Clock::time_point returned{};
    std::vector<std::int32_t> codes;
    std::thread walker([&] {
        unp::ForEachItem(container, [&](const unp::ItemAnswer& answer) {
            codes.push_back(answer.code);
            if (!answer.tempPath.empty())
                (void)platform::DeleteFile(platform::Utf16ToUtf8(answer.tempPath));
            return true;
        });
        returned = Clock::now();
        done = true;
    });
    const Clock::time_point started = Clock::now();
    while (!done && Clock::now() - started < std::chrono::duration<double>(before))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point set = Clock::now();
    breakByte = 1;
    walker.join();
    setBreak(kCtx, nullptr);

    std::printf("answers:");
    for (const std::int32_t code : codes)
        std::printf(" %d", code);
    std::printf("\n");
    if (returned <= set) {
        std::printf("the walk ended after %.0f ms, before the break was set: no figure\n",
                    Milliseconds(returned - started));
        return 1;
    }
    std::printf("decoding for %.0f ms, break set, the walk returned %.2f ms later\n",
                Milliseconds(set - started), Milliseconds(returned - set));
    return 0;
}
