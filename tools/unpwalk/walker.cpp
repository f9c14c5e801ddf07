#include "walker.h"

#include "oxa/oxamm.h"
#include "oxa/platform/dynlib.h"
#include "oxa/platform/file.h"
#include "oxa/platform/path.h"
#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "oxa/unpacker_client.hpp"

#include <array>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace oxa::unpwalk {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;
constexpr uint64_t kMaxMemoryImage = 0x7FFFFFFF; // the family's sourceSize is 32-bit

struct Digest {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Digest() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void Add(const void* data, std::size_t size) { EVP_DigestUpdate(ctx.get(), data, size); }
    std::string Hex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx.get(), md.data(), &n);
        std::string hex;
        for (unsigned int i = 0; i < n; ++i) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[md[i] >> 4];
            hex += kDigits[md[i] & 15];
        }
        return hex;
    }
};

// A file item: its size and hash, then it is deleted as the engine would.
std::optional<std::pair<uint64_t, std::string>> HashFile(const std::string& path) {
    auto file = platform::OpenForScan(path);
    if (!file) return std::nullopt;
    Digest digest;
    std::vector<std::byte> piece(kReadPiece);
    uint64_t offset = 0;
    for (;;) {
        auto got = file->ReadAt(offset, piece);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        digest.Add(piece.data(), *got);
        offset += *got;
    }
    (void)platform::DeleteFile(path);
    return std::pair(offset, digest.Hex());
}

// The reader's reason for an answer that is not an item, on standard error so that the
// answer lines stay as they are.
void PrintDiagnostic(decltype(&GetDiagnostic) diagnose, OxaUnpHandle handle,
                     std::u16string_view name) {
    if (diagnose == nullptr) return;
    std::array<char, 1024> why{};
    if (diagnose(handle, why.data(), static_cast<int32_t>(why.size())) <= 0) return;
    std::fprintf(stderr, "unpwalk: %s: %s\n", platform::Utf16ToUtf8(name).c_str(), why.data());
}

int32_t RefuseItem(int32_t, void**, uint32_t) {
    return OXAMM_E_NO_MEMORY;
}

// One line per answer: the code, the size, the SHA-256 (or "-"), with --show-delivery how the
// item came ("mem", "file", "-"), and the name.
void PrintAnswer(const unp::ItemAnswer& answer, bool showDelivery, std::FILE* out) {
    const std::string itemName = platform::Utf16ToUtf8(answer.name);
    const auto delivery = [&](const char* how) {
        return showDelivery ? std::string(how) + " " : "";
    };
    if (!answer.buffer.empty()) {
        Digest digest;
        digest.Add(answer.buffer.data(), answer.buffer.size());
        std::fprintf(out, "0 %zu %s %s%s\n", answer.buffer.size(), digest.Hex().c_str(),
                     delivery("mem").c_str(), itemName.c_str());
        return;
    }
    const std::string path = platform::Utf16ToUtf8(answer.tempPath);
    if (answer.code != OXA_UNP_ITEM) {
        // A refused item's partial file is deleted as the engine would.
        if (!path.empty()) (void)platform::DeleteFile(path);
        std::fprintf(out, "%d 0 - %s%s\n", answer.code, delivery("-").c_str(), itemName.c_str());
        return;
    }
    if (const auto hashed = HashFile(path))
        std::fprintf(out, "0 %llu %s %s%s\n", static_cast<unsigned long long>(hashed->first),
                     hashed->second.c_str(), delivery("file").c_str(), itemName.c_str());
    else
        std::fprintf(out, "0 ? unreadable-file %s%s\n", delivery("file").c_str(), itemName.c_str());
}

// --first: the first item's line, then the mark a family put in the temporary path (a
// control character, never a file name) and the item's bytes as they are.
int PrintFirst(const unp::OpenContainer& container, std::FILE* out) {
    unp::ItemWalker items(container);
    const auto first = items.Next();
    if (!first) {
        std::fprintf(out, "%d 0 - %s\n", items.end().code,
                     platform::Utf16ToUtf8(items.end().name).c_str());
        std::fprintf(out, "END %d\n", items.end().code);
        return 1;
    }
    const bool marked = !first->tempPath.empty() && first->tempPath[0] < u' ';
    if (marked) {
        std::fprintf(out, "0 %zu - %s\n", first->buffer.size(),
                     platform::Utf16ToUtf8(first->name).c_str());
        std::fprintf(out, "MARK U+%04X\n", static_cast<unsigned>(first->tempPath[0]));
    } else {
        PrintAnswer(*first, false, out);
    }
    if (!first->buffer.empty()) {
        std::fprintf(out, "TEXT %zu\n", first->buffer.size());
        std::fwrite(first->buffer.data(), 1, first->buffer.size(), out);
        std::fprintf(out, "\nEND-TEXT\n");
    }
    return 0;
}

} // namespace

int Walk(const Options& options, std::FILE* out) {
    const std::string folder = options.libraryFolder.empty() ? OXA_DIST_DIR : options.libraryFolder;
    auto mm = platform::DynamicLibrary::Load(platform::JoinPath(folder, "oxamm.so"));
    auto unp = platform::DynamicLibrary::Load(platform::JoinPath(folder, "oxaunp1.so"));
    if (!mm || !unp) {
        std::fprintf(stderr, "unpwalk: %s\n", (!mm ? mm.error() : unp.error()).message.c_str());
        return 2;
    }
    auto memInit = unp->Function<decltype(&MemInit)>("MemInit");
    auto init = unp->Function<decltype(&Init)>("Init");
    auto diagnose = unp->Function<decltype(&GetDiagnostic)>("GetDiagnostic");
    const auto bound = unp::BindFamily(
        options.family, [&](const char* name) { return unp->Function<void*>(name); });
    auto allocate = mm->Function<OxaUnpAllocate>("AllocateMemory");
    auto reallocate = mm->Function<OxaUnpReallocate>("ReAllocateMemory");
    auto release = mm->Function<OxaUnpRelease>("FreeMemory");
    auto owns = mm->Function<OxaUnpOwns>("IsOurHandle");
    auto itemAllocate = mm->Function<OxaUnpAllocate>("ArcAllocateMemory");
    auto itemReallocate = mm->Function<OxaUnpReallocate>("ArcReAllocateMemory");
    auto itemRelease = mm->Function<OxaUnpRelease>("ArcFreeMemory");
    if (!memInit || !init || !bound || !allocate || !itemAllocate || !release || !itemRelease) {
        std::fprintf(stderr, "unpwalk: family %s or the memory exports are missing\n",
                     options.family.c_str());
        return 2;
    }
    // The memory library caches released blocks for the life of the process, as the engine
    // keeps it loaded; so does this tool.
    mm->release();
    memInit(allocate, reallocate, release, owns,
            options.deliverToFiles ? &RefuseItem : itemAllocate, itemReallocate, itemRelease);
    auto temp = platform::ProcessTempFolder();
    if (!temp) {
        std::fprintf(stderr, "unpwalk: %s\n", temp.error().message.c_str());
        return 2;
    }
    init(platform::Utf8ToUtf16(*temp).c_str());

    const unp::FamilyCalls& family = *bound;
    std::vector<std::byte> image;
    std::u16string wideName;
    OxaUnpHandle handle = 0;
    if (options.fromMemory) {
        auto bytes = platform::ReadWholeFile(options.file, kMaxMemoryImage);
        if (!bytes || bytes->empty()) {
            std::fprintf(stderr, "unpwalk: cannot read %s\n", options.file.c_str());
            return 2;
        }
        image = std::move(*bytes);
        handle = family.open(options.ctx, image.data(), static_cast<int32_t>(image.size()),
                             options.password ? options.password->c_str() : nullptr,
                             options.startOffset, options.maxItemSize);
    } else {
        wideName = platform::Utf8ToUtf16(options.file);
        handle = family.open(options.ctx, wideName.c_str(), 0,
                             options.password ? options.password->c_str() : nullptr,
                             options.startOffset, options.maxItemSize);
    }
    const unp::OpenContainer container(family, handle);
    if (!container) {
        std::fprintf(out, "OPEN 0\n");
        return 1;
    }
    if (options.firstOnly) return PrintFirst(container, out);
    const unp::WalkEnd end = unp::ForEachItem(container, [&](const unp::ItemAnswer& answer) {
        PrintAnswer(answer, options.showDelivery, out);
        if (answer.code != OXA_UNP_ITEM) PrintDiagnostic(diagnose, handle, answer.name);
        return true;
    });
    if (end.code != OXA_UNP_ITEM) PrintDiagnostic(diagnose, handle, end.name);
    if (end.code != OXA_UNP_END)
        std::fprintf(out, "%d 0 - %s%s\n", end.code, options.showDelivery ? "- " : "",
                     platform::Utf16ToUtf8(end.name).c_str());
    std::fprintf(out, "END %d\n", end.code);
    return end.code == OXA_UNP_END ? 0 : 1;
}

} // namespace oxa::unpwalk
