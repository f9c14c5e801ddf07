#include "mspack/entry_walk.h"

namespace oxa::unp::mspack {

std::string MspackErrorName(int error) {
    switch (error) {
    case MSPACK_ERR_OK:
        return "no error";
    case MSPACK_ERR_ARGS:
        return "bad arguments";
    case MSPACK_ERR_OPEN:
        return "open failed";
    case MSPACK_ERR_READ:
        return "read failed";
    case MSPACK_ERR_WRITE:
        return "write refused";
    case MSPACK_ERR_SEEK:
        return "seek failed";
    case MSPACK_ERR_NOMEMORY:
        return "out of memory";
    case MSPACK_ERR_SIGNATURE:
        return "bad signature";
    case MSPACK_ERR_DATAFORMAT:
        return "bad data format";
    case MSPACK_ERR_CHECKSUM:
        return "checksum mismatch";
    case MSPACK_ERR_DECRUNCH:
        return "decompression failed";
    default:
        return "error " + std::to_string(error);
    }
}

namespace {

// Errors that say only that the item could not be unpacked here (memory, our own output
// refusing, arguments); the others say its data is damaged or cut short, and so does a short
// item with no error.
bool IsDamage(int error) {
    switch (error) {
    case MSPACK_ERR_ARGS:
    case MSPACK_ERR_OPEN:
    case MSPACK_ERR_WRITE:
    case MSPACK_ERR_NOMEMORY:
        return false;
    default:
        return true;
    }
}

} // namespace

ItemResult EntryWalk::Extract(std::int32_t index, std::uint64_t length, std::u16string name,
                              const std::function<int(const char* target)>& extract) {
    if (!budget_.TakeItem()) return Refused(std::move(name));
    ItemSink sink(sink_, index, length, &budget_);
    if (!sink.Open()) return sink.Finish(std::move(name));
    const auto target = shims::MspackEndpoint::Writing(sink);
    const int error = extract(target.name());
    if (error == MSPACK_ERR_OK && sink.written() == length) return sink.Finish(std::move(name));
    const bool refusedByBudget = !budget_.ok();
    // A code the sink decided first (too large, not delivered) stays.
    sink.Decide(refusedByBudget || !IsDamage(error) ? OXA_UNP_NOT_DELIVERED : OXA_UNP_DATA_ERROR);
    ItemResult result = sink.Finish(std::move(name));
    if (refusedByBudget) {
        refusalReported_ = true; // this item says why; the walk ends after it
        result.diagnostic = budget_.why();
    } else {
        result.diagnostic = "extraction failed: " + MspackErrorName(error);
    }
    return result;
}

ItemResult EntryWalk::Refused(std::u16string name) {
    if (refusalReported_) return End(budget_.why());
    refusalReported_ = true;
    ItemResult result = ItemResult::Code(OXA_UNP_NOT_DELIVERED, std::move(name));
    result.diagnostic = budget_.why();
    return result;
}

ItemResult EntryWalk::End(std::string why) {
    ItemResult result = ItemResult::Code(OXA_UNP_END);
    result.diagnostic = std::move(why);
    return result;
}

} // namespace oxa::unp::mspack
