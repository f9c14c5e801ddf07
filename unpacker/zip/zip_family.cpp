#include "zip/zip_family.h"

#include "oxa/platform/file.h"
#include "oxa/platform/tempdir.h"
#include "zip/directory.h"
#include "zip/entry_copy.h"
#include "zip/names.h"
#include "zip/zip_limits.h"

#include <algorithm>
#include <cstring>

namespace oxa::unp {
namespace zip {
namespace {

class FileSource final : public ByteSource {
  public:
    FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset >= size_) return 0;
        auto got = file_.ReadAt(offset, out.first(static_cast<std::size_t>(
                                            std::min<std::uint64_t>(out.size(), size_ - offset))));
        return got ? *got : 0;
    }

  private:
    platform::File file_;
    std::uint64_t size_;
};

// The part of a source from `start` on.
class TailSource final : public ByteSource {
  public:
    TailSource(const ByteSource& whole, std::uint64_t start) : whole_(whole), start_(start) {}
    std::uint64_t Size() const override { return whole_.Size() - start_; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out) const override {
        if (offset > Size()) return 0;
        return whole_.ReadAt(start_ + offset, out);
    }

  private:
    const ByteSource& whole_;
    std::uint64_t start_;
};

// The family's codes for a failed entry. Per-entry refusals let the walk go on; only a
// directory that cannot be read further ends it.
int32_t CodeFor(Fault fault) {
    switch (fault) {
    case Fault::Enciphered:
    case Fault::DataError:
        return OXA_UNP_ENCIPHERED;
    case Fault::Unsupported:
        return OXA_UNP_UNSUPPORTED;
    case Fault::Stopped:
        return OXA_UNP_SKIPPED;
    case Fault::NotZip:
    case Fault::Damaged:
    case Fault::ReadError:
    case Fault::NoMemory:
        return OXA_UNP_BAD_HANDLE;
    }
    return OXA_UNP_BAD_HANDLE;
}

// Where an item's bytes go: the item buffer when the engine grants one of the whole size,
// else the item's temporary file.
class ItemOutput {
  public:
    ItemOutput(int32_t ctx, std::uint64_t size, std::string tempPath)
        : buffer_(ItemBuffer::Allocate(ctx, static_cast<std::size_t>(size))),
          tempPath_(std::move(tempPath)) {}

    bool Ready() {
        if (buffer_) return true;
        auto file = platform::TempFile::Create(tempPath_);
        if (!file) return false;
        file_.emplace(std::move(*file));
        return true;
    }
    bool Write(std::span<const std::byte> chunk) {
        if (buffer_) {
            if (buffer_.size() - written_ < chunk.size()) return false;
            std::memcpy(buffer_.data() + written_, chunk.data(), chunk.size());
        } else if (!file_->file().WriteAt(written_, chunk)) {
            writeFailed_ = true;
            return false;
        }
        written_ += chunk.size();
        return true;
    }
    bool writeFailed() const { return writeFailed_; }

    // Hands the bytes written over as the item.
    void Hand(ItemResult& item) {
        if (buffer_) {
            buffer_.Truncate(written_);
            item.buffer = std::move(buffer_);
        } else {
            item.filePath = file_->path();
            file_->Keep();
        }
        item.code = OXA_UNP_ITEM;
    }

  private:
    ItemBuffer buffer_;
    std::string tempPath_;
    std::optional<platform::TempFile> file_; // removed unless handed over
    std::uint64_t written_ = 0;
    bool writeFailed_ = false;
};

class Archive final : public Container {
  public:
    Archive(const OpenRequest& request, std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), ctx_(request.ctx), maxItemSize_(request.sink.maxItemSize),
          password_(request.password), tempName_(request.sink.tempName) {}

    bool Open(std::uint64_t startOffset) {
        auto layout = LocateCentralDirectory(*source_);
        if (layout) {
            layout_ = *layout;
            walker_.emplace(*source_, *layout_);
            return true;
        }
        if (layout.error().fault != Fault::NotZip) return false;
        tail_.emplace(*source_, startOffset);
        auto member = ParseGzipStream(*tail_);
        if (!member) return false;
        gzip_ = std::move(*member);
        return true;
    }

    ItemResult Item(int32_t index) override {
        if (index == 0) Rewind();
        if (gzip_) {
            if (gzipDone_) return ItemResult::Code(OXA_UNP_END);
            gzipDone_ = true;
            if (gzip_->entry.uncompressedSize == 0) return ItemResult::Code(OXA_UNP_END);
            return Deliver(*tail_, gzip_->entry, gzip_->dataStart);
        }
        while (true) {
            auto next = walker_->Next();
            if (!next) return ItemResult::Code(OXA_UNP_BAD_HANDLE);
            if (!*next) return ItemResult::Code(OXA_UNP_END);
            const Entry& entry = **next;
            if (entry.uncompressedSize == 0) continue; // folders and empty files
            auto data = EntryDataOffset(*source_, *layout_, entry);
            if (!data) return ItemResult::Code(OXA_UNP_ENCIPHERED, Name(entry));
            return Deliver(*source_, entry, *data);
        }
    }

  private:
    void Rewind() {
        if (walker_) walker_.emplace(*source_, *layout_);
        gzipDone_ = false;
    }

    static std::u16string Name(const Entry& entry) {
        return DisplayName(CleanName(entry.rawName), entry.utf8Name());
    }

    ItemResult Deliver(const ByteSource& source, const Entry& entry, std::uint64_t dataOffset) {
        ItemResult item = ItemResult::Code(OXA_UNP_SKIPPED, Name(entry));
        if ((entry.header.flags & kFlagStrongEncryption) != 0) {
            item.code = OXA_UNP_UNSUPPORTED;
            return item;
        }
        if (entry.uncompressedSize > maxItemSize_) return item;
        ItemOutput output(
            ctx_, entry.uncompressedSize,
            tempName_(static_cast<int32_t>(std::min<std::uint64_t>(entry.index, INT32_MAX))));
        if (!output.Ready()) return item;
        const EntryPlan plan{
            entry.header.method, entry.encrypted(),    EncryptionCheckByte(entry.header),
            dataOffset,          entry.compressedSize, entry.uncompressedSize};
        const CopyOutcome outcome = CopyEntry(
            source, plan, password_,
            [&](std::span<const std::byte> chunk) { return output.Write(chunk); },
            [&](std::uint64_t) { return true; });
        if (outcome.failure) {
            item.code = output.writeFailed() ? OXA_UNP_SKIPPED : CodeFor(outcome.failure->fault);
            if (item.code == OXA_UNP_BAD_HANDLE) item.code = OXA_UNP_SKIPPED;
            return item;
        }
        if (outcome.produced == 0) return item; // the data ended before the first byte
        output.Hand(item);
        return item;
    }

    std::unique_ptr<ByteSource> source_;
    std::optional<TailSource> tail_;
    int32_t ctx_;
    std::uint64_t maxItemSize_;
    std::optional<std::string> password_;
    std::function<std::string(int32_t)> tempName_;
    std::optional<ArchiveLayout> layout_;
    std::optional<CentralDirectoryWalker> walker_;
    std::optional<GzipMember> gzip_;
    bool gzipDone_ = false;
};

} // namespace
} // namespace zip

std::unique_ptr<Container> OpenZip(const OpenRequest& request) {
    using namespace zip;
    std::unique_ptr<ByteSource> source;
    // Central-directory offsets count from the start of the file, stub included.
    const uint64_t startOffset = request.input.startOffset();
    if (const auto image = request.input.Whole().memory()) {
        source = std::make_unique<SpanSource>(ByteView(image->span()));
    } else {
        auto file = platform::OpenForScan(request.path);
        if (!file) return nullptr;
        auto size = file->Size();
        if (!size) return nullptr;
        source = std::make_unique<FileSource>(std::move(*file), *size);
    }
    if (startOffset >= source->Size()) return nullptr;
    auto archive = std::make_unique<Archive>(request, std::move(source));
    if (!archive->Open(startOffset)) return nullptr;
    return archive;
}

} // namespace oxa::unp
