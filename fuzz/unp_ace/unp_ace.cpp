// Opens the input as an ACE archive from memory, placed against a guard page, and walks
// every item in both delivery modes (even inputs: item buffers; odd: temporary files), with
// a small item limit so that bombs end quickly.
#include "../common/guarded_copy.h"
#include "ace/ace_reader.h"
#include "core/family_frame.h"
#include "core/limits.h"
#include "core/memory_hooks.h"
#include "core/temp_names.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxItemSize = 1 << 20;
constexpr int kMaxCalls = 256;
const oxa::unp::Family kAce{"ACE", "ACE", &oxa::unp::OpenAce};

int32_t Refuse(int32_t, void**, uint32_t) {
    return 1;
}

void SetUpOnce() {
    static bool done = [] {
        char folder[] = "/tmp/unp_ace_fuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) std::abort();
        const std::string f(folder);
        oxa::unp::SetTempFolder(std::u16string(f.begin(), f.end()));
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    SetUpOnce();
    const oxa::fuzz::GuardedCopy copy({data, size});
    if (!copy.ok()) return 0;
    oxa::unp::MemoryCallbacks callbacks;
    if (size % 2 == 1) callbacks.itemAllocate = &Refuse;
    oxa::unp::SetMemoryCallbacks(callbacks);
    const OxaUnpHandle h = oxa::unp::FamilyOpen(
        kAce, 1, copy.bytes().data(), static_cast<int32_t>(size), nullptr, 0, kMaxItemSize);
    if (h == 0) return 0;
    std::vector<char16_t> name(oxa::unp::kNameChars), path(oxa::unp::kPathChars);
    void* buffer = nullptr;
    int32_t itemSize = 0;
    for (int call = 0; call < kMaxCalls; ++call) {
        const int32_t r = oxa::unp::FamilyGetItem(kAce, call == 0, h, name.data(), path.data(),
                                                  &buffer, &itemSize);
        if (r == 0 && itemSize == 0) {
            const std::u16string p(path.data());
            std::remove(std::string(p.begin(), p.end()).c_str());
        }
        if (r != 0 && r != -3) break;
    }
    oxa::unp::FamilyClose(kAce, h);
    return 0;
}
