// Form placement values: what is written, and what a later start reads back under the
// version, density and resolution rules.
#include "controls/placement.h"
#include "oxa/test/scratch_folder.h"

#include <gtest/gtest.h>

namespace oxa::gui {
namespace {

ScreenInfo Screen(int w, int h, int ppi = 96) {
    // The last rectangle is the area a form may use, 40 pixels shorter than the screen: for 1024 x
    // 768 it ends at 1024,728, the limit behind the expected values in RestoreRules.
    return {w, h, ppi, {0, 0, w, h - 40}};
}

// The numbers are edges, not a size: At(10, 20, 410, 320) is 400 wide and 300 high.
WindowPlacement At(int l, int t, int r, int b, WindowShow show = WindowShow::Normal) {
    WindowPlacement p;
    p.normal = {l, t, r, b};
    p.show = show;
    return p;
}

// Leaves sizeable at its default; RestoreRules sets it for each case.
PlacementRead Reader(int version, const WindowPlacement& current, ScreenInfo screen) {
    PlacementRead read;
    read.version = version;
    read.current = current;
    read.screen = screen;
    return read;
}

TEST(Placement, WritesEveryValueWithAndWithoutTheScreenSuffix) {
    MemoryPlacementStore store;
    PlacementWrite write;
    write.version = 1;
    write.placement = At(10, 20, 410, 320, WindowShow::Maximised);
    write.screen = Screen(1024, 768);
    ASSERT_TRUE(WritePlacement(store, write).has_value());
    // The whole map is compared, so an extra value fails as well as a missing one. The -1
    // positions, Flags and Visible come from fields this test leaves at their defaults.
    const std::map<std::string, std::string> expected = {
        {"FormVersion", "1"},
        {"Flags", "0"},
        {"ShowCmd", "3"},
        {"PixelsPerInch", "96"},
        {"MinMaxPos(1024x768)", "-1,-1,-1,-1"},
        {"MinMaxPos", "-1,-1,-1,-1"},
        {"NormPos(1024x768)", "10,20,410,320"},
        {"NormPos", "10,20,410,320"},
        {"Visible", "0"},
    };
    EXPECT_EQ(store.values, expected);
}

TEST(Placement, RestoreRules) {
    const WindowPlacement current = At(300, 200, 700, 500); // 400 x 300, screen-centred
    struct Case {
        const char* name;
        std::map<std::string, std::string> stored;
        int version;
        ScreenInfo screen;
        bool sizeable;
        // Empty means that no rectangle is handed back and the form keeps the place it has.
        std::optional<PlacementRect> expected;
    };
    // The suffixed and the plain rectangle differ on purpose, so the result tells which of the two
    // was read.
    const std::map<std::string, std::string> saved = {{"FormVersion", "1"},
                                                      {"PixelsPerInch", "96"},
                                                      {"NormPos(1024x768)", "10,20,410,320"},
                                                      {"NormPos", "50,60,250,160"},
                                                      {"ShowCmd", "1"}};
    // Changes a copy, so each case departs from the saved set in one value only.
    auto with = [&](std::string name, std::string value) {
        auto copy = saved;
        copy[name] = value;
        return copy;
    };
    // The less obvious results: a fixed size form takes 10,20 from the store and adds its own 400
    // x 300, giving 410,320 even where 100 x 50 was stored. The rectangle at 900,700 keeps its 400
    // x 300 and moves until it ends at 1024,728, so it starts at 624,428. The one of 2050 x 2050
    // is cut to the whole usable area.
    const Case cases[] = {
        {"first run keeps the designed place", {}, 1, Screen(1024, 768), true, std::nullopt},
        {"same resolution: suffixed value", saved, 1, Screen(1024, 768), true,
         PlacementRect{10, 20, 410, 320}},
        {"new resolution: plain value", saved, 1, Screen(1280, 1024), true,
         PlacementRect{50, 60, 250, 160}},
        {"empty suffixed value falls back", with("NormPos(1024x768)", ""), 1, Screen(1024, 768),
         true, PlacementRect{50, 60, 250, 160}},
        {"stored version 0 under version 1", with("FormVersion", "0"), 1, Screen(1024, 768), true,
         std::nullopt},
        {"other density", with("PixelsPerInch", "120"), 1, Screen(1024, 768), true, std::nullopt},
        {"fixed size form takes the position only", saved, 1, Screen(1024, 768), false,
         PlacementRect{10, 20, 410, 320}},
        {"fixed size form, other size stored", with("NormPos(1024x768)", "10,20,110,70"), 1,
         Screen(1024, 768), false, PlacementRect{10, 20, 410, 320}},
        {"off screen is pulled back", with("NormPos(1024x768)", "900,700,1300,1000"), 1,
         Screen(1024, 768), true, PlacementRect{624, 428, 1024, 728}},
        {"larger than the screen shrinks", with("NormPos(1024x768)", "-50,-50,2000,2000"), 1,
         Screen(1024, 768), true, PlacementRect{0, 0, 1024, 728}},
        {"garbage numbers give an empty rectangle, not applied",
         with("NormPos(1024x768)", "a,b,c,d"), 1, Screen(1024, 768), true, std::nullopt},
        {"blanks and commas both separate", with("NormPos(1024x768)", " 1 ,2,, 3 4"), 1,
         Screen(1024, 768), true, PlacementRect{1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        MemoryPlacementStore store;
        store.values = c.stored;
        PlacementRead read = Reader(c.version, current, c.screen);
        read.sizeable = c.sizeable;
        auto restored = ReadPlacement(store, read);
        // Values turned down by a rule are no error: the read succeeds and only the rectangle is
        // left empty.
        ASSERT_TRUE(restored.has_value()) << c.name;
        EXPECT_EQ(restored->normal, c.expected) << c.name;
    }
}

TEST(Placement, ShowCommands) {
    // Several stored numbers share one state, and text that is no number counts as Normal.
    const std::pair<const char*, WindowShow> cases[] = {
        {"1", WindowShow::Normal},    {"5", WindowShow::Normal},    {"9", WindowShow::Normal},
        {"2", WindowShow::Minimised}, {"6", WindowShow::Minimised}, {"7", WindowShow::Minimised},
        {"3", WindowShow::Maximised}, {"x", WindowShow::Normal},
    };
    for (const auto& [stored, expected] : cases) {
        MemoryPlacementStore store;
        // Both versions are 0, so the version rule cannot reject the command. Neither a position
        // nor a density is stored, and the command is still read.
        store.values = {{"FormVersion", "0"}, {"ShowCmd", stored}};
        auto restored = ReadPlacement(store, Reader(0, At(0, 0, 10, 10), Screen(800, 600)));
        ASSERT_TRUE(restored.has_value());
        EXPECT_EQ(restored->show, expected) << stored;
    }
}

TEST(Placement, RoundTripThroughTheRegistryStore) {
    // Declared first, so it outlives the registry objects that work on its path.
    oxa::test::ScratchFolder scratch("oxa-placement");
    auto registry = platform::Registry::OpenTextStore(scratch.path());
    ASSERT_TRUE(registry.has_value()) << registry.error().message;
    const std::u16string key = PlacementKeyPath("oxagui", "TMainWindow");
    EXPECT_EQ(key, u"Software\\oxagui\\TMainWindow");
    RegistryPlacementStore store(*registry, platform::RegistryHive::CurrentUser, key);

    auto first = ReadPlacement(store, Reader(1, At(0, 0, 10, 10), Screen(1024, 768)));
    ASSERT_TRUE(first.has_value()); // a missing key is a first run, not an error
    // With nothing stored, the version counts as not accepted, which is how a caller can tell a
    // first run.
    EXPECT_FALSE(first->versionAccepted);

    PlacementWrite write;
    write.version = 1;
    write.placement = At(40, 30, 540, 430);
    write.screen = Screen(1024, 768);
    ASSERT_TRUE(WritePlacement(store, write).has_value());

    // Read back through a fresh view of the same files.
    auto again = platform::Registry::OpenTextStore(scratch.path());
    ASSERT_TRUE(again.has_value());
    RegistryPlacementStore reread(*again, platform::RegistryHive::CurrentUser, key);
    auto restored = ReadPlacement(reread, Reader(1, At(0, 0, 10, 10), Screen(1024, 768)));
    ASSERT_TRUE(restored.has_value());
    EXPECT_TRUE(restored->versionAccepted);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(restored->normal, (PlacementRect{40, 30, 540, 430}));
    auto stored = again->OpenKey(platform::RegistryHive::CurrentUser, key);
    ASSERT_TRUE(stored.has_value());
    // Reads the raw value past the store class. A mistake made alike in writing and reading would
    // cancel out in the round trip above, but shows up here.
    auto value = stored->ReadString(u"NormPos(1024x768)");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, u"40,30,540,430");
}

} // namespace
} // namespace oxa::gui
