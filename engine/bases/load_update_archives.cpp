// Update archives: module containers whose payload is a ustar tar image of base payloads,
// walked with the unpacker's ZIP7_ family from a memory block.
#include "base_loader.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"
#include "oxa/unpacker.h"
#include "payload_parsers.h"

#include <array>
#include <cstring>
#include <memory>

namespace oxa::engine::bases {
namespace {

using UnpHandle = OxaUnpHandle;
using Zip7Open = OxaUnpOpen;
using Zip7GetItem = OxaUnpGetItem;
using Zip7Close = OxaUnpClose;

constexpr std::int32_t kItemReady = OXA_UNP_ITEM;
constexpr std::int32_t kItemSkipped = OXA_UNP_SKIPPED;
constexpr std::size_t kTextChars = OXA_UNP_PATH_CHARS;
constexpr std::size_t kTarMagicAt = 257;

struct Family {
    Zip7Open open;
    Zip7GetItem getFirst;
    Zip7GetItem getNext;
    Zip7Close close;
};

bool IsUstar(std::span<const std::uint8_t> payload) {
    return payload.size() >= kMinUpdatePayloadBytes && payload[kTarMagicAt - 1] == 0 &&
           std::memcmp(payload.data() + kTarMagicAt, "ustar", 5) == 0;
}

// The memory block the archive is walked from, released on every path.
class Block {
  public:
    Block(const LoadEnvironment& environment, std::span<const std::uint8_t> bytes)
        : release_(environment.release) {
        if (environment.allocate == nullptr || release_ == nullptr || bytes.size() > UINT32_MAX ||
            environment.allocate(0, &block_, static_cast<std::uint32_t>(bytes.size())) != 0) {
            block_ = nullptr;
            return;
        }
        std::memcpy(block_, bytes.data(), bytes.size());
    }
    ~Block() {
        if (block_ != nullptr) release_(0, block_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void* get() const { return block_; }

  private:
    TFreeMemory release_;
    void* block_ = nullptr;
};

// A member delivered as a temporary file: read within the cap, then deleted in any case.
std::int64_t ParseFileMember(const char16_t* tempPath, BaseTables& tables) {
    const std::string path = platform::Utf16ToUtf8(tempPath);
    if (path.empty()) return 0;
    std::int64_t added = 0;
    if (auto bytes = platform::ReadWholeFile(path, kMaxUpdateMemberBytes)) {
        const std::span<const std::uint8_t> payload(
            reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        if (const auto parsed = ParsePayload(payload, tables)) added = *parsed;
    }
    (void)platform::DeleteFile(path);
    return added;
}

std::int64_t WalkArchive(const Family& family, void* block, std::size_t length,
                         BaseTables& tables) {
    const UnpHandle archive =
        family.open(0, block, static_cast<std::int32_t>(length), nullptr, 0, kUpdateMaxItemSize);
    if (archive == 0) return 0;
    std::int64_t total = 0;
    std::array<char16_t, kTextChars> name{};
    std::array<char16_t, kTextChars> tempPath{};
    void* item = nullptr;
    std::int32_t size = 0;
    for (std::int32_t answer =
             family.getFirst(archive, name.data(), tempPath.data(), &item, &size, nullptr);
         answer == kItemReady || answer == kItemSkipped || answer == OXA_UNP_TOO_LARGE;
         answer = family.getNext(archive, name.data(), tempPath.data(), &item, &size, nullptr)) {
        if (answer == kItemReady) {
            if (size > 0 && item != nullptr) {
                const std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(item),
                                                            static_cast<std::size_t>(size));
                if (const auto parsed = ParsePayload(payload, tables)) total += *parsed;
            } else if (size == 0 && tempPath[0] != 0) {
                tempPath.back() = 0;
                total += ParseFileMember(tempPath.data(), tables);
            }
        }
        name.fill(0);
        tempPath.fill(0);
        item = nullptr;
        size = 0;
    }
    family.close(archive);
    return total;
}

} // namespace

std::int64_t LoadUpdateArchives(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment) {
    const Zip7Family& zip7 = environment.zip7;
    if (!zip7.open || !zip7.getFirst || !zip7.getNext || !zip7.close) return 0;
    const Family family{
        reinterpret_cast<Zip7Open>(zip7.open), reinterpret_cast<Zip7GetItem>(zip7.getFirst),
        reinterpret_cast<Zip7GetItem>(zip7.getNext), reinterpret_cast<Zip7Close>(zip7.close)};
    const auto names = platform::FindFiles(folder, "up*.avu"); // sorted byte-wise by name
    if (!names) return 0;
    container::ContainerLoader loader(environment.primitives, environment.key);
    std::int64_t total = 0;
    for (const std::string& name : *names) {
        const std::string path = platform::JoinPath(folder, name);
        if (!loader.LoadContainer(path.c_str())) continue;
        const auto payload = loader.payload();
        if (IsUstar(payload) && payload.size() <= static_cast<std::size_t>(INT32_MAX)) {
            const Block block(environment, payload);
            const std::size_t length = payload.size();
            loader.ClearPayload();
            if (block.get() != nullptr) total += WalkArchive(family, block.get(), length, tables);
        }
        loader.ClearPayload();
    }
    return total;
}

} // namespace oxa::engine::bases
