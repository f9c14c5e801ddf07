/*
 * Holds the table of formats and loads the library behind them on first use. Library::Get and
 * LoadError share one static loader, so whichever is called first does the loading, and its
 * outcome, good or bad, stands for the rest of the process. The entry points found then serve
 * CreateArchive, Clear and AllocString.
 */
#include "sevenzip/library.h"

#include "oxa/platform/dynlib.h"
#include "sevenzip/limits.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace oxa::unp::sevenzip {
namespace {

using enum HeaderSearch;

// Rows that stop early take the defaults, Unicode names and no magic, so only gzip has bytes to
// check before its handler is made.
constexpr std::array kFormats = {
    Format{"7z", 0x07, "7z", BehindStub, false},
    Format{"gzip", 0xEF, "gz gzip tgz tpz", AtStart, true, NameText::Latin1, "\x1F\x8B"},
    Format{"bzip2", 0x02, "bz2 bzip2 tbz2 tbz", AtStart, true},
    Format{"xz", 0x0C, "xz txz", AtStart, true},
    Format{"zstd", 0x0E, "zst tzst", AtStart, true},
    Format{"Z", 0x05, "z taz", AtStart, true},
    Format{"Rpm", 0xEB, "rpm", AtStart, false, NameText::Latin1},
    Format{"Ar", 0xEC, "ar a deb udeb", AtStart, false, NameText::Latin1},
    Format{"Cpio", 0xED, "cpio", AtStart, false, NameText::Latin1},
    Format{"Lzh", 0x06, "lzh lha", AtStart, false},
    Format{"tar", 0xEE, "tar", AtStart, false, NameText::Utf8Escaped},
    Format{"Nsis", 0x09, "nsis exe", Installer, false},
    // No signature: only a plausible header, so it comes last.
    Format{"lzma", 0x0A, "lzma", AtStart, true},
};

// A magic longer than kLongestMagic stops the build; raise the constant together with such a row.
static_assert(std::ranges::all_of(kFormats,
                                  [](const Format& f) { return f.magic.size() <= kLongestMagic; }));

} // namespace

std::span<const Format> Formats() {
    return kFormats;
}

// Stays outside the unnamed namespace because Library befriends it by this name; inside, it would
// be another type without access to the private members. Every early return leaves `ok` false and
// the reason in `error`.
struct LibraryLoader {
    platform::DynamicLibrary module;
    Library library;
    std::string error;
    bool ok = false;

    LibraryLoader() {
        const char* configured = std::getenv("OXA_7Z_LIBRARY");
        // A variable that is set but empty counts as not set.
        const std::string path = configured && *configured ? configured : kDefaultLibrary;
        auto loaded = platform::DynamicLibrary::Load(path);
        if (!loaded) {
            error = loaded.error().message;
            return;
        }
        module = std::move(*loaded);
        auto moduleProp = module.Function<GetModulePropFn>("GetModuleProp");
        library.create_ = module.Function<CreateObjectFn>("CreateObject");
        library.clear_ = module.Function<VariantClearFn>("VariantClear");
        library.allocString_ = module.Function<SysAllocStringFn>("SysAllocString");
        if (!moduleProp || !library.create_ || !library.clear_ || !library.allocString_) {
            error = path + ": GetModuleProp, CreateObject, VariantClear or SysAllocString missing";
            return;
        }
        PropVariant type{};
        PropVariant version{};
        // The tag is checked before the number is read. This comes before any interface is used,
        // since a virtual destructor in IUnknown would shift the vtable slots and send calls to
        // the wrong methods.
        if (moduleProp(kModuleInterfaceType, &type) != S_OK || type.vt != VT_UI4 ||
            type.u32 != kInterfaceNoVirtualDestructor) {
            error = path + ": interface type is not 'IUnknown without virtual destructor'";
            return;
        }
        // The major version is in the upper 16 bits: 0x00170001 gives 23 and passes, 0x00160001
        // gives 22 and is refused.
        if (moduleProp(kModuleVersion, &version) != S_OK || version.vt != VT_UI4 ||
            (version.u32 >> 16) < kMinimumMajorVersion) {
            error = path + ": version older than the declared layout";
            return;
        }
        library.version_ = version.u32;
        // The library starts decoder threads and registers its own handlers; unloading it
        // under them is not safe, so it stays mapped (oxaunp1.so itself still unloads).
        module.release();
        ok = true;
    }
};

namespace {
// Initialization of a local static runs once even when threads arrive together; the later ones
// wait for it to end.
LibraryLoader& TheLoader() {
    static LibraryLoader loader;
    return loader;
}
} // namespace

const Library* Library::Get() {
    LibraryLoader& loader = TheLoader();
    return loader.ok ? &loader.library : nullptr;
}

// Empty after a successful load.
const std::string& Library::LoadError() {
    return TheLoader().error;
}

// The cast drops the pointer's type, so the interface id passed here must stay that of `out`.
HRESULT Library::CreateArchive(const Format& format, IInArchive** out) const {
    const Guid classId = HandlerClassId(format.id);
    return create_(&classId, &kIInArchive, reinterpret_cast<void**>(out));
}

} // namespace oxa::unp::sevenzip
