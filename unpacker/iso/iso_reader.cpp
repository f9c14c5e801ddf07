// The ISO 9660 container: the geometry and volumes are found and the whole listing is built
// at open; items are handed out in listing order, each copied from its extents in runs of
// kRunSectors sectors. Empty files are passed over; a file whose extents run past the end of
// the image is answered as damaged.
#include "iso/iso_reader.h"

#include "core/limits.h"
#include "iso/geometry.h"
#include "iso/iso_format.h"
#include "iso/iso_limits.h"
#include "iso/listing.h"
#include "iso/volumes.h"
#include "oxa/bytes/byte_view.h"

#include <algorithm>

namespace oxa::unp {

namespace iso {
namespace {

class IsoImage final : public Container {
  public:
    IsoImage(const OpenRequest& request, Geometry geometry, Budget budget)
        : input_(request.input), sink_(request.sink), budget_(std::move(budget)),
          reader_(input_, geometry) {
        const auto volumes = ScanVolumes(reader_, budget_);
        // One more file than items the budget allows, so that the refusal is seen.
        const std::size_t maxFiles =
            static_cast<std::size_t>(std::min<std::uint64_t>(request.limits.maxItems, 1u << 24)) +
            1;
        listing_ = ListVolumes(reader_, volumes, budget_, maxFiles);
    }

    ItemResult Item(int32_t index) override {
        if (index == 0) next_ = 0;
        for (;;) {
            if (!budget_.ok()) return Refused();
            if (next_ >= listing_.files.size()) return End(listing_.problem);
            const File& file = listing_.files[next_++];
            if (file.size == 0) continue;
            return Extract(index, file);
        }
    }

  private:
    ItemResult Extract(int32_t index, const File& file) {
        std::u16string name = listing_.FullName(file, kNameChars - 1);
        if (!budget_.TakeItem()) return Refused(std::move(name));
        ItemSink sink(sink_, index, file.size, &budget_);
        if (!sink.Open()) return sink.Finish(std::move(name));
        chunk_.resize(std::size_t{kRunSectors} * kSectorBytes);
        for (const Extent& extent : file.extents) {
            std::uint64_t sector = extent.sector;
            for (std::uint64_t left = extent.bytes; left > 0;) {
                const auto n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_.size()));
                const auto piece = std::span(chunk_).first(n);
                if (!reader_.Read(sector, piece)) {
                    sink.Decide(OXA_UNP_DATA_ERROR);
                    return Diagnosed(sink.Finish(std::move(name)),
                                     "extent at sector " + std::to_string(extent.sector) +
                                         " runs past the end of the image");
                }
                if (!sink.Write(piece)) return Stopped(sink, std::move(name));
                sector += kRunSectors;
                left -= n;
            }
        }
        return sink.Finish(std::move(name));
    }

    ItemResult Stopped(ItemSink& sink, std::u16string name) {
        if (sink.decided()) return sink.Finish(std::move(name));
        sink.Decide(OXA_UNP_SKIPPED);
        refusalReported_ = !budget_.ok();
        return Diagnosed(sink.Finish(std::move(name)),
                         budget_.ok() ? "item refused" : budget_.why());
    }

    static ItemResult Diagnosed(ItemResult result, std::string why) {
        if (result.code != OXA_UNP_ITEM) result.diagnostic = std::move(why);
        return result;
    }
    // A refusal of the budget is answered once as a skipped item, so that the caller sees
    // why; the walk ends after it.
    ItemResult Refused(std::u16string name = {}) {
        if (refusalReported_) return End(budget_.why());
        refusalReported_ = true;
        return Diagnosed(ItemResult::Code(OXA_UNP_SKIPPED, std::move(name)), budget_.why());
    }
    static ItemResult End(std::string why) {
        ItemResult r = ItemResult::Code(OXA_UNP_END);
        r.diagnostic = std::move(why);
        return r;
    }

    Input input_;
    SinkSettings sink_;
    Budget budget_;
    SectorReader reader_;
    Listing listing_;
    std::vector<std::byte> chunk_;
    std::size_t next_ = 0;
    bool refusalReported_ = false;
};

} // namespace
} // namespace iso

std::unique_ptr<Container> OpenIso(const OpenRequest& request) {
    Budget budget(request.limits, request.input.size());
    const auto geometry = iso::FindGeometry(request.input, budget);
    if (!geometry) return nullptr;
    return std::make_unique<iso::IsoImage>(request, *geometry, std::move(budget));
}

bool SniffIso(std::span<const std::byte> head) {
    if (iso::HasForeignMagic(head)) return false;
    const bytes::ByteView view(head);
    constexpr std::uint64_t kPlain = 16 * 2048;
    constexpr std::uint64_t kRaw = 16 * 2352 + 16;
    for (const std::uint64_t at : {kPlain, kRaw}) {
        if (view.U8(at) == iso::kVdPrimary && view.Matches(at + 1, iso::kStandardId)) return true;
    }
    return false;
}

} // namespace oxa::unp
