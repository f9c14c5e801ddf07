// The ISO family's container. An ISO 9660 image is listed whole at open (geometry, volumes,
// directory trees, boot images) and its files handed out in listing order, each copied from
// its extents in runs of kRunSectors sectors. When that listing is over, the same image is
// tried as UDF and, when it holds a UDF volume (a bridge disc), its files follow: a bridge
// disc's files come twice, once per file system. An image without ISO 9660 is opened as UDF
// directly. Empty files and folders are passed over; a file whose data runs past the end of
// the image, or whose UDF entry is damaged, is answered as damaged.
#include "iso/iso_reader.h"

#include "core/limits.h"
#include "iso/geometry.h"
#include "iso/iso_format.h"
#include "iso/iso_limits.h"
#include "iso/listing.h"
#include "iso/volumes.h"
#include "oxa/bytes/byte_view.h"
#include "udf/udf_volume.h"

#include <algorithm>

namespace oxa::unp {

namespace iso {
namespace {

class DiscImage final : public Container {
  public:
    DiscImage(const OpenRequest& request, std::optional<Geometry> geometry, Budget budget)
        : input_(request.input), sink_(request.sink), budget_(std::move(budget)),
          // One more file than items the budget allows, so that the refusal is seen.
          maxFiles_(
              static_cast<std::size_t>(std::min<std::uint64_t>(request.limits.maxItems, 1u << 24)) +
              1) {
        if (!geometry) return;
        reader_.emplace(input_, *geometry);
        const auto volumes = ScanVolumes(*reader_, budget_);
        listing_ = ListVolumes(*reader_, volumes, budget_, maxFiles_);
    }

    // Opens the image's UDF volume once; true when it has one.
    bool OpenUdf() {
        if (!udfTried_) {
            udfTried_ = true;
            if (auto volume = udf::Volume::Open(input_, budget_)) {
                udf_.emplace(std::move(*volume));
                udfListing_ = udf_->List(budget_, maxFiles_);
            }
        }
        return udf_.has_value();
    }

    ItemResult Item(int32_t index) override {
        if (index == 0) {
            inUdf_ = !reader_;
            next_ = 0;
        }
        for (;;) {
            if (!budget_.ok()) return Refused();
            if (!inUdf_) {
                if (next_ < listing_.files.size()) {
                    const File& file = listing_.files[next_++];
                    if (file.size != 0) return ExtractIso(index, file);
                    continue;
                }
                inUdf_ = true;
                next_ = 0;
            }
            if (!OpenUdf() || next_ >= udfListing_.files.size()) return End(Problems());
            const udf::File& file = udfListing_.files[next_++];
            if (auto result = ExtractUdf(index, file)) return std::move(*result);
        }
    }

  private:
    ItemResult ExtractIso(int32_t index, const File& file) {
        std::u16string name = listing_.FullName(file, kNameChars - 1);
        if (!budget_.TakeItem()) return Refused(std::move(name));
        ItemSink sink(sink_, index, file.size, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        constexpr std::uint64_t kRunBytes = std::uint64_t{kRunSectors} * kSectorBytes;
        for (const Extent& extent : file.extents) {
            std::uint64_t sector = extent.sector;
            for (std::uint64_t left = extent.bytes; left > 0;) {
                const auto n = static_cast<std::size_t>(std::min(left, kRunBytes));
                const auto run = reader_->View(sector, (n + kSectorBytes - 1) / kSectorBytes);
                if (!run) {
                    sink.Decide(OXA_UNP_DATA_ERROR);
                    return Diagnosed(sink.Finish(std::move(name)),
                                     "extent at sector " + std::to_string(extent.sector) +
                                         " runs past the end of the image");
                }
                if (!sink.Write(run->span().first(n))) return Stopped(sink, std::move(name));
                sector += kRunSectors;
                left -= n;
            }
        }
        return sink.Finish(std::move(name));
    }

    // Nothing for a file passed over (empty).
    std::optional<ItemResult> ExtractUdf(int32_t index, const udf::File& file) {
        std::u16string name = udfListing_.FullName(file, kNameChars - 1);
        auto content = udf_->ReadEntry(file.entry, budget_);
        if (content && content->size == 0) return std::nullopt;
        if (!budget_.TakeItem()) return Refused(std::move(name));
        if (!content) {
            // Not scanned is never clean: the damaged entry is reported under its name.
            return Diagnosed(ItemResult::Code(OXA_UNP_DATA_ERROR, std::move(name)),
                             content.error());
        }
        ItemSink sink(sink_, index, content->size, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        bool stopped = false;
        const bool read = udf_->ReadContent(*content, [&](std::span<const std::byte> piece) {
            stopped = !sink.Write(piece);
            return !stopped;
        });
        if (stopped) return Stopped(sink, std::move(name));
        if (!read) {
            sink.Decide(OXA_UNP_DATA_ERROR);
            return Diagnosed(sink.Finish(std::move(name)),
                             "data past the end of the image or cut short");
        }
        return sink.Finish(std::move(name));
    }

    ItemResult Stopped(ItemSink& sink, std::u16string name) {
        if (sink.decided()) return sink.Finish(std::move(name));
        sink.Decide(OXA_UNP_NOT_DELIVERED);
        refusalReported_ = !budget_.ok();
        return Diagnosed(sink.Finish(std::move(name)),
                         budget_.ok() ? "item refused" : budget_.why());
    }

    std::string Problems() const {
        std::string why = listing_.problem;
        if (!udfListing_.problem.empty())
            why += (why.empty() ? "" : "; ") + ("UDF: " + udfListing_.problem);
        return why;
    }

    static ItemResult Diagnosed(ItemResult result, std::string why) {
        if (result.code != OXA_UNP_ITEM) result.diagnostic = std::move(why);
        return result;
    }
    // A refusal of the budget is answered once as an item not delivered, so that the caller
    // sees why; the walk ends after it.
    ItemResult Refused(std::u16string name = {}) {
        if (refusalReported_) return End(budget_.why());
        refusalReported_ = true;
        return Diagnosed(ItemResult::Code(OXA_UNP_NOT_DELIVERED, std::move(name)), budget_.why());
    }
    static ItemResult End(std::string why) {
        ItemResult r = ItemResult::Code(OXA_UNP_END);
        r.diagnostic = std::move(why);
        return r;
    }

    Input input_;
    SinkSettings sink_;
    Budget budget_;
    std::size_t maxFiles_;
    std::optional<SectorReader> reader_; // ISO 9660, when the image is one
    Listing listing_;
    std::optional<udf::Volume> udf_;
    udf::Listing udfListing_;
    bool udfTried_ = false;
    bool inUdf_ = false;
    std::size_t next_ = 0;
    bool refusalReported_ = false;
};

} // namespace
} // namespace iso

std::unique_ptr<Container> OpenIso(const OpenRequest& request) {
    Budget budget(request.limits, request.input.size());
    auto geometry = iso::FindGeometry(request.input, budget);
    const bool isIso = geometry.has_value();
    auto image = std::make_unique<iso::DiscImage>(
        request, isIso ? std::optional(*geometry) : std::nullopt, std::move(budget));
    // Not ISO 9660: a UDF image, or nothing the family reads (executables, archives and
    // short inputs included, which the ISO search has already turned away).
    if (!isIso && !image->OpenUdf()) return nullptr;
    return image;
}

bool SniffIso(std::span<const std::byte> head) {
    if (iso::HasForeignMagic(head)) return false;
    const bytes::ByteView view(head);
    constexpr std::uint64_t kPlain = 16 * 2048;
    constexpr std::uint64_t kRaw = 16 * 2352 + 16;
    for (const std::uint64_t at : {kPlain, kRaw}) {
        if (view.U8(at) == iso::kVdPrimary && view.Matches(at + 1, iso::kStandardId)) return true;
    }
    // A UDF image's recognition sequence begins at sector 16 too.
    return view.Matches(kPlain + 1, "BEA01");
}

} // namespace oxa::unp
