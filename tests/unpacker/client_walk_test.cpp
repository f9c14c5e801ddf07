// The client-side walk against a scripted reader behind the real frame: which answers
// continue a walk (every per-item answer; the end, a bad handle and unknown codes end it), what
// each visit sees, and that the open container closes its handle.
#include "core/family_frame.h"
#include "core/memory_hooks.h"
#include "oxa/unpacker_client.hpp"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace oxa::unp {
namespace {

// Runs the client's walk over a container whose answers come from a global list, one code per item
// index. Each test fills the list, opens through a table of function pointers that lead into the
// real frame, and compares what the visits saw with the end that the walk returned. The list and
// the close counter are shared by the tests, so a test must set the list before it asks for an
// item, and the counter before it relies on it.
std::vector<int32_t> script;
int closes = 0;

class Scripted final : public Container {
  public:
    ItemResult Item(int32_t index) override {
        // The unsigned cast turns a negative index into a huge one, so this one comparison guards
        // both ends of the lookup.
        if (static_cast<std::size_t>(index) >= script.size()) return ItemResult::Code(OXA_UNP_END);
        // The last character is built from the index, so index 2 gives item2. This holds for
        // indices 0 to 9; the scripts here have at most four entries.
        ItemResult r = ItemResult::Code(script[index], u"item" + std::u16string(1, u'0' + index));
        if (r.code == OXA_UNP_ITEM) {
            r.buffer = ItemBuffer::Allocate(1, 3);
            std::fill_n(r.buffer.data(), 3, std::byte{'x'});
        }
        return r;
    }
};
std::unique_ptr<Container> OpenScripted(const OpenRequest&) {
    return std::make_unique<Scripted>();
}
const Family kScripted{"SCR", "SCR", &OpenScripted};

// Lambdas without captures convert to plain function pointers, so each can bind the family and
// still fit the table. The first and next calls differ only in the flag they hand to the frame.
const FamilyCalls kCalls{
    [](int32_t ctx, const void* s, int32_t n, const char* p, int32_t o, int32_t m) {
        return FamilyOpen(kScripted, ctx, s, n, p, o, m);
    },
    [](OxaUnpHandle h, oxa_wchar* name, oxa_wchar* path, void** b, int32_t* size, void*) {
        return FamilyGetItem(kScripted, true, h, name, path, b, size);
    },
    [](OxaUnpHandle h, oxa_wchar* name, oxa_wchar* path, void** b, int32_t* size, void*) {
        return FamilyGetItem(kScripted, false, h, name, path, b, size);
    },
    [](OxaUnpHandle h) {
        ++closes;
        return FamilyClose(kScripted, h);
    },
};

TEST(ClientWalk, PerItemAnswersContinueAndTheEndOrADamagedContainerEndIt) {
    SetMemoryCallbacks({});
    struct Case {
        int32_t code;
        bool continues;
    };
    const Case cases[] = {{OXA_UNP_ITEM, true},
                          {OXA_UNP_SKIPPED, true},
                          {OXA_UNP_ENCIPHERED, true},
                          {OXA_UNP_UNSUPPORTED, true},
                          {OXA_UNP_DATA_ERROR, true},
                          {OXA_UNP_CRC_ERROR, true},
                          {OXA_UNP_TOO_LARGE, true},
                          {OXA_UNP_NOT_DELIVERED, true},
                          {OXA_UNP_END, false},
                          {OXA_UNP_BAD_HANDLE, false},
                          {6, false},
                          {-5, false}};
    static const char kImage[] = "image";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ContinuesWalk(c.code), c.continues);
        // The code under test sits at index 2, with an item after it: a walk that goes on makes
        // four visits and ends at index 4, past the script.
        script = {OXA_UNP_ITEM, OXA_UNP_SKIPPED, c.code, OXA_UNP_ITEM};
        closes = 0;
        std::vector<std::pair<int32_t, std::u16string>> seen;
        WalkEnd end;
        {
            const OpenContainer container(kCalls,
                                          kCalls.open(1, kImage, sizeof kImage, nullptr, 0, 100));
            ASSERT_TRUE(container);
            end = ForEachItem(container, [&](const ItemAnswer& a) {
                // The name is copied because the list is read after the walk and its container are
                // gone.
                seen.emplace_back(a.code, std::u16string(a.name));
                if (a.code == OXA_UNP_ITEM) {
                    EXPECT_EQ(a.buffer.size(), 3u);
                }
                return true;
            });
        }
        EXPECT_EQ(closes, 1);
        if (c.continues) {
            EXPECT_EQ(end.code, OXA_UNP_END);
            EXPECT_EQ(seen.size(), 4u);
        } else {
            EXPECT_EQ(end.code, c.code);
            // The answer that ends a walk is returned with its name and not shown to the visit,
            // which is why only items 0 and 1 were seen.
            EXPECT_EQ(end.name, u"item2");
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1], (std::pair<int32_t, std::u16string>(OXA_UNP_SKIPPED, u"item1")));
        }
    }
}

TEST(ClientWalk, AVisitCanStopTheWalkAndBindingNeedsAllFour) {
    script = {OXA_UNP_ITEM, OXA_UNP_ITEM, OXA_UNP_ITEM};
    static const char kImage[] = "image";
    const OpenContainer container(kCalls, kCalls.open(1, kImage, sizeof kImage, nullptr, 0, 100));
    int visits = 0;
    // The second visit returns false, so the third item is not visited. A walk stopped this way
    // reports the same end code as one that ran out of items.
    EXPECT_EQ(ForEachItem(container, [&](const ItemAnswer&) { return ++visits < 2; }).code,
              OXA_UNP_END);
    EXPECT_EQ(visits, 2);

    std::map<std::string, void*> symbols = {{"SCR_Open", reinterpret_cast<void*>(kCalls.open)},
                                            {"SCR_GetFirst", reinterpret_cast<void*>(kCalls.first)},
                                            {"SCR_GetNext", reinterpret_cast<void*>(kCalls.next)},
                                            {"SCR_Close", reinterpret_cast<void*>(kCalls.close)}};
    auto lookup = [&](const char* name) {
        // Testing for the name first keeps the subscript from inserting an empty entry for a
        // missing symbol.
        return symbols.contains(name) ? symbols[name] : nullptr;
    };
    ASSERT_TRUE(BindFamily("SCR", lookup));
    EXPECT_EQ(BindFamily("SCR", lookup)->next, kCalls.next);
    symbols.erase("SCR_Close");
    EXPECT_FALSE(BindFamily("SCR", lookup));
}

} // namespace
} // namespace oxa::unp
