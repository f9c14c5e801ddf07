/*
 * Translates a window placement to and from named text values. WritePlacement formats the values
 * and sends them to a PlacementStore one by one; ReadPlacement fetches them, checks version and
 * density, and returns only what the form may apply. Values tied to the screen size are written
 * under two names and read through ReadPerScreen, which prefers the one for the present
 * resolution. Stores answer a missing value with an empty optional and reserve errors for real
 * failures, and the parsing relies on that distinction to choose its defaults.
 */
#include "controls/placement.h"

#include "controls/words.h"
#include "oxa/platform/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace oxa::gui {

namespace plat = oxa::platform;

RegistryPlacementStore::RegistryPlacementStore(plat::Registry registry, plat::RegistryHive hive,
                                               std::u16string keyPath)
    : registry_(std::move(registry)), hive_(hive), keyPath_(std::move(keyPath)) {}

// ENOENT, whether for the key or for the value, is the normal case of nothing stored yet and
// becomes an empty optional. Other errors go to the caller. The key is opened anew on each call.
plat::Result<std::optional<std::string>> RegistryPlacementStore::Read(const std::string& name) {
    auto key = registry_.OpenKey(hive_, keyPath_);
    if (!key) {
        if (key.error().code == ENOENT) return std::optional<std::string>{};
        return std::unexpected(key.error());
    }
    auto text = key->ReadString(plat::Utf8ToUtf16(name));
    if (!text) {
        if (text.error().code == ENOENT) return std::optional<std::string>{};
        return std::unexpected(text.error());
    }
    return std::optional<std::string>(plat::Utf16ToUtf8(*text));
}

plat::Status RegistryPlacementStore::Write(const std::string& name, const std::string& value) {
    auto key = registry_.CreateKey(hive_, keyPath_);
    if (!key) return std::unexpected(key.error());
    return key->SetString(plat::Utf8ToUtf16(name), plat::Utf8ToUtf16(value));
}

plat::Result<std::optional<std::string>> MemoryPlacementStore::Read(const std::string& name) {
    const auto it = values.find(name);
    if (it == values.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
}

plat::Status MemoryPlacementStore::Write(const std::string& name, const std::string& value) {
    values[name] = value;
    return {};
}

std::u16string PlacementKeyPath(std::string_view program, std::string_view section) {
    return plat::Utf8ToUtf16("Software\\" + std::string(program) + "\\" + std::string(section));
}

// Part of the value name, so a change in this format would orphan the values stored for a
// resolution; reading would then fall back to the plain names.
std::string ScreenSuffix(const ScreenInfo& screen) {
    return "(" + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ")";
}

namespace {

std::string Quad(int a, int b, int c, int d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," +
           std::to_string(d);
}

// Four numbers separated by blanks or commas; a word that is no number counts as 0.
std::array<int, 4> ParseQuad(std::string_view text) {
    static const Delimiters kDelimiters(" ,");
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        // NthWord counts from 1, hence i + 1.
        const std::string word = NthWord(i + 1, text, kDelimiters);
        int value = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be a number that fits an int: "12px" stops early and gives 0, so
        // "10,20,12px,40" becomes 10, 20, 0, 40.
        out[static_cast<std::size_t>(i)] =
            ec == std::errc{} && end == word.data() + word.size() ? value : 0;
    }
    return out;
}

// The fallback covers missing, empty, malformed and overflowing text alike; "96" gives 96, while
// "96dpi" gives the fallback.
int ParseInt(const std::optional<std::string>& text, int fallback) {
    if (!text) return fallback;
    int value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    return ec == std::errc{} && end == text->data() + text->size() ? value : fallback;
}

// The resolution's own value first, the plain one when that is missing or empty.
plat::Result<std::optional<std::string>>
ReadPerScreen(PlacementStore& store, const std::string& name, const ScreenInfo& screen) {
    auto own = store.Read(name + ScreenSuffix(screen));
    // A storage error is passed on and not hidden by trying the plain name.
    if (!own) return own;
    if (*own && !(*own)->empty()) return own;
    return store.Read(name);
}

} // namespace

// Writes in list order and stops at the first failure. Values written before it remain, so the
// store can hold a mix of new and old ones.
plat::Status WritePlacement(PlacementStore& store, const PlacementWrite& what) {
    const auto& p = what.placement;
    const std::string suffix = ScreenSuffix(what.screen);
    const std::string minMax = Quad(p.minMaxPos[0], p.minMaxPos[1], p.minMaxPos[2], p.minMaxPos[3]);
    const std::string normal = Quad(p.normal.left, p.normal.top, p.normal.right, p.normal.bottom);
    std::vector<std::pair<std::string, std::string>> values{
        {"FormVersion", std::to_string(what.version)}};
    // State and position share one group: either option writes all of it, and ReadPlacement later
    // picks out what its own options ask for.
    if (what.options & (placement_options::kState | placement_options::kPosition)) {
        values.insert(values.end(), {{"Flags", std::to_string(p.flags)},
                                     {"ShowCmd", std::to_string(static_cast<int>(p.show))},
                                     {"PixelsPerInch", std::to_string(what.screen.pixelsPerInch)},
                                     {"MinMaxPos" + suffix, minMax},
                                     {"MinMaxPos", minMax},
                                     {"NormPos" + suffix, normal},
                                     {"NormPos", normal},
                                     {"Visible", what.destroying ? "1" : "0"}});
    }
    // An empty name writes nothing, which leaves a name stored earlier in place.
    if ((what.options & placement_options::kActiveControl) && !what.activeControl.empty())
        values.emplace_back("ActiveControl", what.activeControl);
    for (const auto& [name, value] : values)
        if (auto written = store.Write(name, value); !written) return written;
    return {};
}

// An empty screen rectangle means the area is unknown, and the input comes back unchanged. On a
// screen of 0,0,1920,1080 the rectangle 1800,100,2200,400 keeps its width of 400 and moves to
// 1520,100,1920,400.
PlacementRect ClampToScreen(PlacementRect rect, const PlacementRect& screen) {
    if (screen.width() <= 0 || screen.height() <= 0) return rect;
    // The size is limited before the position. With a width no larger than the screen,
    // screen.right - width can't fall below screen.left, and std::clamp requires its bounds in
    // that order.
    const int width = std::clamp(rect.width(), 1, screen.width());
    const int height = std::clamp(rect.height(), 1, screen.height());
    const int left = std::clamp(rect.left, screen.left, screen.right - width);
    const int top = std::clamp(rect.top, screen.top, screen.bottom - height);
    return {left, top, left + width, top + height};
}

plat::Result<RestoredPlacement> ReadPlacement(PlacementStore& store, const PlacementRead& what) {
    RestoredPlacement out;
    auto version = store.Read("FormVersion");
    if (!version) return std::unexpected(version.error());
    // A missing version counts as 0 and passes only if the form asks for 0 or less. Stored 3 with
    // 2 wanted is accepted; stored 1 is not. Refusal is no error: the result has versionAccepted
    // false and nothing else set.
    if (ParseInt(*version, 0) < what.version) return out;
    out.versionAccepted = true;

    using namespace placement_options;
    if (what.options & kPosition) {
        auto flags = store.Read("Flags");
        auto minMax = ReadPerScreen(store, "MinMaxPos", what.screen);
        auto normal = ReadPerScreen(store, "NormPos", what.screen);
        auto density = store.Read("PixelsPerInch");
        // All four reads are checked together, before any of the values is used.
        for (const auto* r : {&flags, &minMax, &normal, &density})
            if (!*r) return std::unexpected(r->error());
        out.flags = ParseInt(*flags, what.current.flags);
        const bool found = minMax->has_value() || normal->has_value();
        // A missing density counts as equal. If 144 was stored and the screen now has 96, the
        // positions are skipped, yet flags and show state still apply.
        const bool sameDensity =
            ParseInt(*density, what.screen.pixelsPerInch) == what.screen.pixelsPerInch;
        if (found && sameDensity) {
            if (*minMax) out.minMaxPos = ParseQuad(**minMax);
            // Starts from the present rectangle, which stands when only the minimised and
            // maximised positions were found.
            PlacementRect rect = what.current.normal;
            if (*normal) {
                const auto q = ParseQuad(**normal);
                rect = {q[0], q[1], q[2], q[3]};
            }
            // Keeps the stored corner with the present size: stored 100,100,500,400 on a form of
            // 300 by 200 gives 100,100,400,300.
            if (!what.sizeable) {
                rect.right = rect.left + what.current.normal.width();
                rect.bottom = rect.top + what.current.normal.height();
            }
            // An empty or reversed rectangle, such as the zeros parsed from damaged text, leaves
            // normal unset, and the form stays where it is.
            if (rect.left < rect.right && rect.top < rect.bottom)
                out.normal = ClampToScreen(rect, what.screen.available);
        }
    }
    if (what.options & kState) {
        auto show = store.Read("ShowCmd");
        if (!show) return std::unexpected(show.error());
        // WritePlacement stores 1, 2 or 3; 6 and 7 are also taken as minimised. Missing, malformed
        // or other values end up as Normal.
        switch (ParseInt(*show, 1)) {
        case 2:
        case 6:
        case 7:
            out.show = WindowShow::Minimised;
            break;
        case 3:
            out.show = WindowShow::Maximised;
            break;
        default:
            out.show = WindowShow::Normal;
            break;
        }
    }
    if (what.options & kActiveControl) {
        auto active = store.Read("ActiveControl");
        if (!active) return std::unexpected(active.error());
        // Nothing stored gives an empty name, which LoadPlacement takes as leaving the focus
        // alone.
        out.activeControl = active->value_or("");
    }
    return out;
}

} // namespace oxa::gui
