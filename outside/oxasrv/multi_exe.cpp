// oxasrv: executables embedded in executables.
//
// OPEN_MultiEXE lists the PE images that follow the object's own image (appended, or
// embedded in its overlay) with oxa_classify's FindEmbeddedExecutables. GET_MultiEXE hands
// out image n (from 1): its bytes up to the next image or the end of the file, in a block from
// the engine's allocator when it grants one, else in a temporary file. The walk owns what it
// hands out: each GET_MultiEXE releases the previous item's block, CLOSE_MultiEXE the last
// one; the engine deletes file items itself.
#include "oxa/classify/archive_detect.h"
#include "oxasrv_common.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

using namespace oxa::records;
using namespace oxa::oxasrv;

namespace {

// Items up to this size travel in memory; larger ones as temporary files, so that a huge
// overlay never becomes one huge block.
constexpr std::uint64_t kMaxMemoryItemBytes = 32u << 20;

// Copying into a temporary file goes in pieces of this size.
constexpr std::uint32_t kCopyChunkBytes = 1u << 20;

enum : int32_t { kItemReady = 0, kNoMoreItems = 1, kItemFailed = -1 };

class ObjectSource final : public oxa::classify::ByteSource {
  public:
    explicit ObjectSource(const TScanObject& object) : object_(object) {}
    [[nodiscard]] std::uint64_t Size() const override {
        const int64_t size = GetFileSize(object_);
        return size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
        const auto length = static_cast<uint32_t>(std::min<std::size_t>(out.size(), INT32_MAX));
        const int32_t n =
            oxa::standin::ReadObject(object_, static_cast<int64_t>(offset), out.data(), length);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

  private:
    const TScanObject& object_;
};

struct MultiExeWalk {
    int32_t handle = 0;
    std::vector<oxa::classify::EmbeddedImage> images;
    void* block = nullptr;   // the current memory item, from the engine's allocator
    std::u16string tempName; // the current file item's name
};

// Walk handles the engine may hand back; anything else is ignored.
std::mutex gWalksLock;
std::set<MultiExeWalk*> gWalks;

bool IsWalk(MultiExeWalk* walk) {
    std::lock_guard lock(gWalksLock);
    return gWalks.contains(walk);
}

void ReleaseBlock(MultiExeWalk& walk) {
    const TEngineFunctions* table = oxa::standin::gTable.load(std::memory_order_acquire);
    if (walk.block != nullptr && table != nullptr && table->FreeMemory != nullptr)
        table->FreeMemory(walk.handle, walk.block);
    walk.block = nullptr;
}

void* MemoryItem(MultiExeWalk& walk, const TScanObject& object,
                 const oxa::classify::EmbeddedImage& image) {
    const TEngineFunctions* table = oxa::standin::gTable.load(std::memory_order_acquire);
    if (image.extent > kMaxMemoryItemBytes || table == nullptr || table->AllocateMemory == nullptr)
        return nullptr;
    void* block = nullptr;
    if (table->AllocateMemory(walk.handle, &block, static_cast<uint32_t>(image.extent)) != 0)
        return nullptr;
    const int32_t n = oxa::standin::ReadObject(object, static_cast<int64_t>(image.offset), block,
                                               static_cast<uint32_t>(image.extent));
    if (n < 0 || static_cast<std::uint64_t>(n) != image.extent) {
        if (table->FreeMemory != nullptr) table->FreeMemory(walk.handle, block);
        return nullptr;
    }
    return block;
}

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end()); // our names are ASCII after the folder
}

// Writes the image into "<folder>/MEXE_<walk>_<n>.tmp"; false when it cannot.
bool FileItem(MultiExeWalk& walk, const TScanObject& object,
              const oxa::classify::EmbeddedImage& image, const char16_t* tempFolder, int32_t n) {
    if (tempFolder == nullptr) return false;
    const std::string folder = oxa::standin::Utf8(tempFolder);
    const std::string tail = "/MEXE_" + std::to_string(reinterpret_cast<std::uintptr_t>(&walk)) +
                             "_" + std::to_string(n) + ".tmp";
    const std::string path = folder + tail;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::vector<unsigned char> chunk(kCopyChunkBytes);
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < image.extent;) {
        const auto want =
            static_cast<uint32_t>(std::min<std::uint64_t>(kCopyChunkBytes, image.extent - done));
        const int32_t got = oxa::standin::ReadObject(
            object, static_cast<int64_t>(image.offset + done), chunk.data(), want);
        ok = got == static_cast<int32_t>(want) && ::write(fd, chunk.data(), want) == want;
        done += want;
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return false;
    }
    // The folder came as wide text: keep it as given and append our ASCII tail.
    walk.tempName = std::u16string(tempFolder) + Wide(tail);
    return true;
}

int32_t GetItem(MultiExeWalk& walk, const TScanObject& object, const char16_t* tempFolder,
                int32_t n, int64_t* size, void** item) {
    ReleaseBlock(walk);
    walk.tempName.clear();
    if (n < 1 || static_cast<std::size_t>(n) > walk.images.size()) return kNoMoreItems;
    const oxa::classify::EmbeddedImage& image = walk.images[static_cast<std::size_t>(n - 1)];
    if (void* block = MemoryItem(walk, object, image)) {
        walk.block = block;
        *size = static_cast<int64_t>(image.extent);
        *item = block;
        return kItemReady;
    }
    if (!FileItem(walk, object, image, tempFolder, n)) return kItemFailed;
    *size = 0;
    *item = walk.tempName.data();
    return kItemReady;
}

} // namespace

OXA_EXPORT void* OPEN_MultiEXE(int32_t handle, TScanObject* object, TScanWork*) {
    try {
        if (object == nullptr) return nullptr;
        auto images = oxa::classify::FindEmbeddedExecutables(ObjectSource(*object));
        if (images.empty()) return nullptr;
        auto walk = std::make_unique<MultiExeWalk>();
        walk->handle = handle;
        walk->images = std::move(images);
        std::lock_guard lock(gWalksLock);
        gWalks.insert(walk.get());
        return walk.release();
    } catch (...) {
        return nullptr;
    }
}

OXA_EXPORT int32_t GET_MultiEXE(int32_t, TScanObject* object, void* walkHandle,
                                const char16_t* tempFolder, int32_t itemNumber, int64_t* size,
                                void** item) {
    try {
        auto* walk = static_cast<MultiExeWalk*>(walkHandle);
        if (object == nullptr || size == nullptr || item == nullptr || !IsWalk(walk))
            return kItemFailed;
        *size = 0;
        *item = nullptr;
        return GetItem(*walk, *object, tempFolder, itemNumber, size, item);
    } catch (...) {
        return kItemFailed;
    }
}

OXA_EXPORT void CLOSE_MultiEXE(int32_t, void* walkHandle) {
    try {
        auto* walk = static_cast<MultiExeWalk*>(walkHandle);
        {
            std::lock_guard lock(gWalksLock);
            if (gWalks.erase(walk) == 0) return;
        }
        std::unique_ptr<MultiExeWalk> owned(walk);
        ReleaseBlock(*owned);
    } catch (...) {
    }
}
