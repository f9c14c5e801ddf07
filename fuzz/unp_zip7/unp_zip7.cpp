// Opens the input as a ZIP7 container from memory and walks every item, in both delivery
// modes (even inputs: item buffers; odd: temporary files), with a small item limit so that
// bombs end quickly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/family_frame.h"
#include "core/limits.h"
#include "core/memory_hooks.h"
#include "core/temp_names.h"
#include "sevenzip/container.h"

namespace {

constexpr int32_t kMaxItemSize = 1 << 20;
constexpr int kMaxCalls = 256;
const oxa::unp::Family kZip7{"ZIP7", "ZIP7", &oxa::unp::OpenSevenZip};

int32_t Refuse(int32_t, void**, uint32_t) { return 1; }

void SetUpOnce() {
    static bool done = [] {
        char folder[] = "/tmp/unp_zip7_fuzz_XXXXXX";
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
    oxa::unp::MemoryCallbacks callbacks;
    if (size % 2 == 1) callbacks.itemAllocate = &Refuse;
    oxa::unp::SetMemoryCallbacks(callbacks);
    const OxaUnpHandle h = oxa::unp::FamilyOpen(kZip7, 1, data, static_cast<int32_t>(size),
                                                nullptr, 0, kMaxItemSize);
    if (h == 0) return 0;
    std::vector<char16_t> name(oxa::unp::kNameChars), path(oxa::unp::kPathChars);
    void* buffer = nullptr;
    int32_t itemSize = 0;
    for (int call = 0; call < kMaxCalls; ++call) {
        const int32_t r = oxa::unp::FamilyGetItem(kZip7, call == 0, h, name.data(), path.data(),
                                                  &buffer, &itemSize);
        if (r == 0 && itemSize == 0) {
            std::remove(std::string(path.begin(), path.begin() + std::char_traits<char16_t>::length(path.data())).c_str());
        }
        if (r != 0 && r != -3) break;
    }
    oxa::unp::FamilyClose(kZip7, h);
    return 0;
}
