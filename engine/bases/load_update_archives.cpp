// Update archives: module containers whose payload is a ustar tar image of base payloads,
// walked with the unpacker's ZIP7_ family from a memory block.
#include "base_loader.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/text.h"
#include "oxa/unpacker_client.hpp"
#include "payload_parsers.h"

#include <cstring>
#include <memory>

namespace oxa::engine::bases {
namespace {

constexpr std::size_t kTarMagicAt = 257;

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
std::int64_t ParseFileMember(std::u16string_view tempPath, BaseTables& tables) {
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

std::int64_t ParseMember(const unp::ItemAnswer& member, BaseTables& tables) {
    if (!member.buffer.empty()) {
        const std::span<const std::uint8_t> payload(
            reinterpret_cast<const std::uint8_t*>(member.buffer.data()), member.buffer.size());
        const auto parsed = ParsePayload(payload, tables);
        return parsed ? *parsed : 0;
    }
    if (member.code == OXA_UNP_ITEM) return ParseFileMember(member.tempPath, tables);
    // A refused member may have left a partial file behind.
    if (!member.tempPath.empty())
        (void)platform::DeleteFile(platform::Utf16ToUtf8(member.tempPath));
    return 0;
}

std::int64_t WalkArchive(const unp::FamilyCalls& family, void* block, std::size_t length,
                         BaseTables& tables) {
    const unp::OpenContainer archive(
        family,
        family.open(0, block, static_cast<std::int32_t>(length), nullptr, 0, kUpdateMaxItemSize));
    if (!archive) return 0;
    std::int64_t total = 0;
    unp::ForEachItem(archive, [&](const unp::ItemAnswer& member) {
        total += ParseMember(member, tables);
        return true;
    });
    return total;
}

} // namespace

std::int64_t LoadUpdateArchives(BaseTables& tables, const std::string& folder,
                                const LoadEnvironment& environment) {
    const Zip7Family& zip7 = environment.zip7;
    if (!zip7.open || !zip7.getFirst || !zip7.getNext || !zip7.close) return 0;
    const unp::FamilyCalls family{
        reinterpret_cast<OxaUnpOpen>(zip7.open), reinterpret_cast<OxaUnpGetItem>(zip7.getFirst),
        reinterpret_cast<OxaUnpGetItem>(zip7.getNext), reinterpret_cast<OxaUnpClose>(zip7.close)};
    const auto names = platform::FindFiles(folder, "up*.avu"); // sorted byte-wise by name
    if (!names) return 0;
    module_file::ContainerLoader loader(environment.primitives, environment.key);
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
