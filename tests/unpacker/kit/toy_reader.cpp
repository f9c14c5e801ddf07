/*
 * Reads the item table once in Parse, then copies an item's stored bytes out when Item asks for
 * it. OpenToy hands out the container only after Parse succeeds, so Item works from offsets and
 * sizes already checked against the input. Both stages draw on the same budget.
 */
#include "toy_reader.h"

#include "oxa/bytes/cursor.h"

#include <algorithm>
#include <vector>

namespace oxa::unp {
namespace {

struct Entry {
    std::u16string name;
    uint64_t offset, size;
};

class Toy final : public Container {
  public:
    explicit Toy(const OpenRequest& r)
        : input_(r.input), sink_(r.sink), budget_(r.limits, r.input.size()) {}

    bool Parse() {
        // Headers are small: read them through a window, then check them with one cursor.
        InputWindow window(input_);
        auto head = window.Peek(8);
        if (!head) return false;
        bytes::Cursor c(*head);
        if (!c.Expect("TOY1", "magic")) return false;
        const uint32_t count = c.U32le("item count");
        uint64_t at = 8;
        // The count comes from the archive, so nothing is reserved from it: 0xFFFFFFFF costs no
        // memory up front.
        for (uint32_t i = 0; i < count && budget_.TakeItem(); ++i) {
            window.Seek(at);
            auto record = window.Peek(20);
            if (!record) return false;
            bytes::Cursor r(*record);
            const std::string_view name = r.FixedString(16, "name");
            const uint32_t size = r.U32le("size");
            // The unsigned subtraction needs `at` + 20 to lie within the input, so this check must
            // stay after the Peek of the record. With 48 bytes and `at` 8, a size up to 20 passes.
            if (!r.ok() || !r.Check(size <= input_.size() - at - 20, "size", size,
                                    "runs past the end of the archive"))
                break; // a damaged tail: fewer items, not a failed container
            entries_.push_back({std::u16string(name.begin(), name.end()), at + 20, size});
            at += 20 + size;
        }
        // An archive without one usable entry is refused, a count of 0 included.
        return !entries_.empty();
    }

    ItemResult Item(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= entries_.size())
            return ItemResult::Code(OXA_UNP_END);
        const Entry& e = entries_[index];
        ItemSink sink(sink_, index, e.size, &budget_);
        std::vector<std::byte> chunk(64 << 10);
        // The 64 KiB chunk bounds memory whatever the item's size: 200,000 bytes take four passes,
        // and an empty item goes straight to Finish.
        for (uint64_t done = 0; done < e.size;) {
            const auto n = std::min<uint64_t>(chunk.size(), e.size - done);
            if (!input_.ReadExact(e.offset + done, std::span(chunk).first(n)))
                return sink.Finish(e.name, OXA_UNP_DATA_ERROR);
            if (!sink.Write(std::span(chunk).first(n))) break; // capped, damaged or refused
            done += n;
        }
        return sink.Finish(e.name);
    }

  private:
    Input input_;
    SinkSettings sink_;
    Budget budget_;
    std::vector<Entry> entries_;
};

} // namespace

std::unique_ptr<Container> OpenToy(const OpenRequest& request) {
    auto toy = std::make_unique<Toy>(request);
    if (!toy->Parse()) return nullptr;
    return toy;
}

} // namespace oxa::unp
