// Mapping library images from memory.
//
// An image (an ELF shared object, the payload of a module container) is written into an
// anonymous memory file (memfd_create) and loaded with dlopen("/proc/self/fd/N"). The
// descriptor stays open for as long as the library is mapped: the dynamic loader recognises an
// already-loaded library by the name it was opened under, so if the number N were closed and
// handed to the next image while the first is still loaded, dlopen would answer the first.
//
// When memory files are refused (old kernels, seccomp), the image goes into a file of mode
// 0600 in the temporary folder that is unlinked before it is loaded: an O_TMPFILE file where
// the file system supports it, else a fresh O_EXCL name removed at once.
//
// OXA_MM_KEEP_IMAGES=DIR (or OXA_TEST_MM_KEEP_IMAGES=DIR) instead writes each image to a named
// file DIR/oxamm-image-<pid>-<n>.so, loads it from there and leaves it, so that debuggers and
// valgrind find the symbols of mapped modules.
//
// The module handle is the address of this library's record of the mapping; handles it did not
// give are refused by the lookup and the release.
#pragma GCC visibility push(default)
#include "oxa/oxamm.h"
#pragma GCC visibility pop

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U // kernels from 6.3 want executable memory files marked as such
#endif

namespace {

constexpr std::string_view kElfMagic = "\x7f"
                                       "ELF";

// An owned descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void release() { fd_ = -1; }

  private:
    int fd_;
};

struct Mapping {
    Descriptor file; // kept open while mapped (see above); invalid for kept named images
    void* library = nullptr;
};

// The libraries still mapped when this library goes away stay mapped until the process ends,
// so their descriptors must stay open too.
struct Registry {
    std::map<const Mapping*, std::unique_ptr<Mapping>> mappings;
    ~Registry() {
        for (auto& [key, mapping] : mappings)
            mapping->file.release();
    }
};

std::mutex gLock;
Registry gRegistry;
std::atomic<unsigned> gKeptCount{0};

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Descriptor MemoryFile() {
    constexpr unsigned kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    int fd = ::memfd_create("oxamm-image", kFlags | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) // kernels before 6.3 do not know MFD_EXEC
        fd = ::memfd_create("oxamm-image", kFlags);
    return Descriptor(fd);
}

std::string TempBase() {
    for (const char* name : {"OXA_TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "/tmp";
}

// An unnamed 0600 file in the temporary folder.
Descriptor UnlinkedTempFile() {
    const std::string base = TempBase();
    Descriptor fd(::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid()) return fd;
    std::string pattern = base + "/oxamm-image-XXXXXX";
    fd = Descriptor(::mkostemp(pattern.data(), O_CLOEXEC)); // O_EXCL, mode 0600
    if (fd.valid()) ::unlink(pattern.c_str());
    return fd;
}

std::optional<std::string> KeepFolder() {
    for (const char* name : {"OXA_MM_KEEP_IMAGES", "OXA_TEST_MM_KEEP_IMAGES"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value);
    }
    return std::nullopt;
}

void* OpenDescriptor(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::unique_ptr<Mapping> MapKept(const std::string& folder, const unsigned char* image,
                                 size_t size) {
    const std::string path = folder + "/oxamm-image-" + std::to_string(::getpid()) + "-" +
                             std::to_string(gKeptCount.fetch_add(1) + 1) + ".so";
    Descriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || !WriteAll(fd.get(), image, size)) return nullptr;
    auto mapping = std::make_unique<Mapping>();
    mapping->library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return mapping->library ? std::move(mapping) : nullptr;
}

std::unique_ptr<Mapping> MapAnonymous(const unsigned char* image, size_t size) {
    Descriptor fd = MemoryFile();
    if (!fd.valid()) fd = UnlinkedTempFile();
    if (!fd.valid() || !WriteAll(fd.get(), image, size)) return nullptr;
    // The image must not change under the loader; sealing is best effort (temporary files
    // cannot be sealed).
    ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    auto mapping = std::make_unique<Mapping>();
    mapping->library = OpenDescriptor(fd.get());
    if (!mapping->library) return nullptr;
    mapping->file = std::move(fd);
    return mapping;
}

Mapping* Find(void* module) {
    auto it = gRegistry.mappings.find(static_cast<const Mapping*>(module));
    return it == gRegistry.mappings.end() ? nullptr : it->second.get();
}

} // namespace

extern "C" {

// `flags` is accepted whatever it is (the engine passes 1).
void* DynamicLoadLibrary(const void* image, uint32_t size, uint32_t /*flags*/) {
    try {
        if (!image || size < kElfMagic.size() ||
            std::memcmp(image, kElfMagic.data(), kElfMagic.size()) != 0)
            return nullptr;
        const auto* bytes = static_cast<const unsigned char*>(image);
        const auto folder = KeepFolder();
        auto mapping = folder ? MapKept(*folder, bytes, size) : MapAnonymous(bytes, size);
        if (!mapping) return nullptr;
        std::lock_guard lock(gLock);
        Mapping* handle = mapping.get();
        gRegistry.mappings.emplace(handle, std::move(mapping));
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void* DynamicGetProcAddress(void* module, const char* name) {
    try {
        if (!name) return nullptr;
        std::lock_guard lock(gLock);
        Mapping* mapping = Find(module);
        return mapping ? ::dlsym(mapping->library, name) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool DynamicFreeLibrary(void* module) {
    try {
        std::unique_ptr<Mapping> mapping;
        {
            std::lock_guard lock(gLock);
            auto it = gRegistry.mappings.find(static_cast<const Mapping*>(module));
            if (it == gRegistry.mappings.end()) return false;
            mapping = std::move(it->second);
            gRegistry.mappings.erase(it);
        }
        // Unload before the descriptor closes, so the number cannot be reused while the
        // loader still knows a library by it.
        ::dlclose(mapping->library);
        return true;
    } catch (...) {
        return false;
    }
}

} // extern "C"
