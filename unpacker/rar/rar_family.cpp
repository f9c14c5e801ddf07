#include "rar/rar_family.h"

#include "oxa/platform/tempdir.h"
#include "oxa/platform/text.h"
#include "rar/archive_input.h"

#include <archive_entry.h>
#include <array>
#include <cstring>
#include <locale.h>
#include <string_view>

namespace oxa::unp {
namespace rar {
namespace {

constexpr std::string_view kRar4Marker{"Rar!\x1a\x07\x00", 7};
constexpr std::string_view kRar5Marker{"Rar!\x1a\x07\x01\x00", 8};

// libarchive turns RAR's UTF-16 names into the thread's multibyte charset; under the C locale
// every non-ASCII name is lost. A UTF-8 locale for the calling thread only, while libarchive
// runs, keeps them (the process locale is left alone).
class Utf8Names {
  public:
    Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~Utf8Names() {
        if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

    class Scope {
      public:
        explicit Scope(const Utf8Names& names)
            : previous_(names.locale_ != static_cast<locale_t>(nullptr) ? uselocale(names.locale_)
                                                                        : nullptr) {}
        ~Scope() {
            if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        locale_t previous_;
    };

  private:
    locale_t locale_;
};

bool ValidUtf8(std::string_view bytes) {
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(bytes)) == bytes &&
           platform::Utf8ToUtf16(bytes).find_first_of(u"\xdc80") == std::u16string::npos;
}

// The item name: RAR's Unicode name reaches us as UTF-8; an 8-bit name that is not valid
// UTF-8 is in the OEM code page. Separators are the engine's backslashes.
std::u16string ItemName(archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return {};
    const std::string_view bytes(raw);
    std::u16string name = ValidUtf8(bytes)
                              ? platform::Utf8ToUtf16(bytes)
                              : platform::CodePageToUtf16(bytes, platform::CodePage::Oem);
    for (char16_t& c : name) {
        if (c == u'/') c = u'\\';
    }
    return name;
}

// Where an item's bytes go: the item buffer when the engine grants one of the whole size,
// else the item's temporary file (removed unless handed over).
class ItemOutput {
  public:
    // `size` 0: not known, so no buffer is asked for.
    ItemOutput(int32_t ctx, std::uint64_t size, const std::string& tempPath) {
        buffer_ = ItemBuffer::Allocate(ctx, static_cast<std::size_t>(size));
        if (buffer_) return;
        if (auto file = platform::TempFile::Create(tempPath)) file_.emplace(std::move(*file));
    }
    bool ready() const { return buffer_ || file_; }
    bool Write(std::span<const std::byte> chunk) {
        if (buffer_) {
            std::memcpy(buffer_.data() + written_, chunk.data(), chunk.size());
        } else if (!file_->file().WriteAt(written_, chunk)) {
            return false;
        }
        written_ += chunk.size();
        return true;
    }
    std::uint64_t written() const { return written_; }
    void Hand(ItemResult& item) {
        if (buffer_) {
            buffer_.Truncate(static_cast<std::size_t>(written_));
            item.buffer = std::move(buffer_);
        } else {
            item.filePath = file_->path();
            file_->Keep();
        }
        item.code = OXA_UNP_ITEM;
    }

  private:
    ItemBuffer buffer_;
    std::optional<platform::TempFile> file_;
    std::uint64_t written_ = 0;
};

class Archive final : public Container {
  public:
    Archive(const OpenRequest& request, ArchiveInput input)
        : input_(std::move(input)), ctx_(request.ctx), maxItemSize_(request.maxItemSize),
          tempName_(request.tempName) {}

    bool Open() {
        Utf8Names::Scope scope(names_);
        input_.Rewind();
        reader_ = OpenRarReader(input_);
        finished_ = false;
        return reader_ != nullptr;
    }

    ItemResult Item(int32_t index) override {
        if (index == 0 && started_ && !Open()) return ItemResult::Code(OXA_UNP_BAD_HANDLE);
        started_ = true;
        if (finished_) return ItemResult::Code(OXA_UNP_END);
        Utf8Names::Scope scope(names_);
        while (true) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader_.get(), &entry);
            if (status == ARCHIVE_EOF) return Finish(OXA_UNP_END);
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                return Finish(OXA_UNP_BAD_HANDLE); // a broken header: nothing after it is found
            }
            if (archive_entry_filetype(entry) != AE_IFREG) continue; // folders, links
            // A size libarchive does not know is read up to the item limit.
            const bool sized = archive_entry_size_is_set(entry) != 0;
            const la_int64_t size = archive_entry_size(entry);
            if (sized && size <= 0) continue; // empty files
            return Deliver(entry, sized ? static_cast<std::uint64_t>(size) : 0, index);
        }
    }

  private:
    ItemResult Finish(int32_t code) {
        finished_ = true;
        return ItemResult::Code(code);
    }

    ItemResult Deliver(archive_entry* entry, std::uint64_t size, int32_t index) {
        ItemResult item = ItemResult::Code(OXA_UNP_SKIPPED, ItemName(entry));
        if (archive_entry_is_data_encrypted(entry) != 0) {
            item.code = OXA_UNP_ENCIPHERED;
            return item;
        }
        const std::uint64_t bound = size != 0 ? size : maxItemSize_;
        if (size > maxItemSize_) {
            item.code = OXA_UNP_TOO_LARGE;
            return item;
        }
        ItemOutput output(ctx_, size, tempName_(index));
        if (!output.ready()) return item;
        std::array<std::byte, 64 * 1024> chunk;
        while (true) {
            const la_ssize_t got = archive_read_data(reader_.get(), chunk.data(), chunk.size());
            if (got == 0) break;
            if (got < 0 || output.written() + static_cast<std::uint64_t>(got) > bound) {
                // Unpacked data that fails its check, or runs past its declared size.
                item.code = got < 0 || size != 0 ? OXA_UNP_BAD_HANDLE : OXA_UNP_TOO_LARGE;
                if (item.code == OXA_UNP_BAD_HANDLE) finished_ = true;
                return item;
            }
            if (!output.Write(std::span(chunk).first(static_cast<std::size_t>(got)))) {
                return item; // the temporary file could not be written
            }
        }
        if (output.written() != size && size != 0) {
            item.code = OXA_UNP_BAD_HANDLE; // shorter than declared
            finished_ = true;
            return item;
        }
        if (output.written() == 0) return item;
        output.Hand(item);
        return item;
    }

    Utf8Names names_;
    ArchiveInput input_;
    ArchivePtr reader_;
    int32_t ctx_;
    std::uint64_t maxItemSize_;
    std::function<std::string(int32_t)> tempName_;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace
} // namespace rar

bool SniffRar(std::span<const std::byte> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return text.starts_with(rar::kRar4Marker) || text.starts_with(rar::kRar5Marker);
}

std::unique_ptr<Container> OpenRar(const OpenRequest& request) {
    using namespace rar;
    auto input = request.memory ? ArchiveInput::FromMemory(*request.memory, request.startOffset)
                                : ArchiveInput::FromFile(request.path, request.startOffset);
    if (!input) return nullptr;
    auto archive = std::make_unique<Archive>(request, std::move(*input));
    if (!archive->Open()) return nullptr;
    return archive;
}

} // namespace oxa::unp
