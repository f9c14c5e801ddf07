/*
 * Checks a table of English and Russian texts looked up by pair number, and the routine that puts
 * those texts on the controls of three forms. The table tests call Text directly, first for exact
 * wording, then for rules that hold across the whole table, then for numbers outside it. The
 * SetLanguage tests pass in FakeForms, which keeps the latest text of each control, the list
 * contents and the order of calls. Calling SetLanguage repeatedly on one FakeForms shows what a
 * language switch changes and what it leaves alone.
 */
#include "core/text_table.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace oxa::gui {
namespace {

// Returns the run of blanks at one end of the text. For "Downloading file " the last other
// character is at index 15, so substr(16) gives the single trailing blank. Text that is empty or
// all blanks comes back whole. The result is a view into the argument and lives no longer than it.
std::string_view Blanks(std::string_view text, bool leading) {
    const auto kept = leading ? text.find_first_not_of(' ') : text.find_last_not_of(' ');
    if (kept == std::string_view::npos) return text;
    return leading ? text.substr(0, kept) : text.substr(kept + 1);
}

// Looks for a lead byte that has at least one byte after it, so a cut-off lead byte at the very
// end does not count. The second byte is not examined.
bool HasCyrillic(std::string_view text) {
    // U+0400..U+04FF are encoded D0 80 .. D3 BF.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // Plain char may be signed, and then 0xD0 would be negative and fail the range test below.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xD0 && lead <= 0xD3) return true;
    }
    return false;
}

// Pins the wording of selected pairs byte for byte, including unusual spellings such as
// "suspiciouse". Changing one of them in the table alone makes this test fail.
TEST(TextTable, PairsAsPublished) {
    struct Quoted {
        int pair;
        const char* english;
        const char* russian;
    };
    const Quoted quoted[] = {
        {0, "Status", "Состояние"},
        {3, "    System report", nullptr},
        {4, "          Options", nullptr},
        {31, "Continue", "Продолжить"},
        {32, "Pause", "Пауза"},
        {51, "Send statistics about found virus to the Fendrel company server",
         "Отправлять статистику об обнаруженных вирусах на сервер компании Фендрел"},
        {55, "Downloading file ", "Загрузка файла "},
        {56, "Kb", "Кб "},
        {57, " from ", " из "},
        {58, "Totally downloaded ", "Загружено всего "},
        {63, "information is not available", "информация недоступна"},
        {64, "no data", "нет данных"},
        {65, "infected objects are not found", "инфицированные объекты не обнаружены"},
        {66, "suspiciouse objects found", "обнаружены подозрительные объекты"},
        {67, "infected objects found", "обнаружены инфицированные файлы"},
        {68, "Clear", "Чистый"},
        {69, "Engine", "Ядро"},
        {70, "Bases", "Базы"},
        {71, "GUI", "Оболочка"},
        {79, "Optimal set", nullptr},
        {99, "Dialogue of curing", nullptr},
        {119, "Cured", "Вылечен"},
        {120, "Deleted", "Удалён"},
        {121, "Are you sure that you want break current scanning task and close the program?",
         "Вы уверенны что Вы хотите прервать текущую задачу сканирования и закрыть программу?"},
        {122, "installed last updates", "установлены последние обновления"},
    };
    for (const auto& q : quoted) {
        EXPECT_EQ(Text(q.pair, Language::English), q.english) << q.pair;
        // A null Russian side means that only the English text is pinned. It must be skipped,
        // since a null pointer cannot be compared as a string.
        if (q.russian) {
            EXPECT_EQ(Text(q.pair, Language::Russian), q.russian) << q.pair;
        }
    }
}

// Every pair has both sides; English is ASCII, Russian is Russian, and both keep the same
// blanks at either end (the one published exception: the Russian "Kb" has a trailing blank).
TEST(TextTable, EveryPairIsComplete) {
    for (int pair = 0; pair < kTextPairCount; ++pair) {
        const std::string_view english = Text(pair, Language::English);
        const std::string_view russian = Text(pair, Language::Russian);
        // An empty text would make the checks below meaningless for this pair, so the test stops
        // here.
        ASSERT_FALSE(english.empty()) << pair;
        for (const char c : english)
            EXPECT_GT(static_cast<unsigned char>(c), 0x1F) << pair;
        for (const char c : english)
            EXPECT_LT(static_cast<unsigned char>(c), 0x7F) << pair;
        // Catches a Russian side that was left in English, which the blank comparisons below would
        // accept.
        EXPECT_TRUE(HasCyrillic(russian)) << pair << " " << russian;
        EXPECT_EQ(Blanks(english, true), Blanks(russian, true)) << pair;
        if (pair != text_pair::kKb) {
            EXPECT_EQ(Blanks(english, false), Blanks(russian, false)) << pair;
        }
    }
    // The comparison above also passes when both languages have lost their indentation. These
    // pairs must keep at least one leading blank on each side.
    for (int pair : {3, 4, 19, 35, 39, 47, 53, 59, 73, 82, 89, 96, 108}) {
        EXPECT_TRUE(Text(pair, Language::English).starts_with(' ')) << pair;
        EXPECT_TRUE(Text(pair, Language::Russian).starts_with(' ')) << pair;
    }
}

// Pair numbers run from 0 to kTextPairCount - 1, so the count itself is already outside. A bad
// pair gives an empty text, whereas a bad language number still gives a usable one.
TEST(TextTable, OutOfRangeLookups) {
    EXPECT_EQ(Text(-1, Language::English), "");
    EXPECT_EQ(Text(kTextPairCount, Language::Russian), "");
    EXPECT_EQ(Text(32, std::int32_t{7}), "Pause"); // an unknown language reads as English
    EXPECT_EQ(Text(32, std::int32_t{-1}), "Pause");
    EXPECT_EQ(Text(32, std::int32_t{1}), "Пауза");
}

// A stand-in for the three forms: captions by component, and lists that keep their
// selected index when refilled, as the window toolkit's lists do.
class FakeForms : public CaptionSink {
  public:
    struct List {
        std::vector<std::string> items;
        int selected = -1;
    };
    std::map<std::pair<Form, std::string>, std::string> captions;
    std::map<std::pair<Form, std::string>, List> lists;
    // Records each call, captions and lists alike. The maps hide a repeated call because the later
    // value replaces the earlier one, but here it adds another entry.
    std::vector<std::pair<Form, std::string>> order;

    void SetCaption(Form form, std::string_view component, std::string_view text) override {
        captions[{form, std::string(component)}] = text;
        order.emplace_back(form, component);
    }
    void SetItems(Form form, std::string_view component,
                  std::span<const std::string_view> items) override {
        List& list = lists[{form, std::string(component)}];
        list.items.assign(items.begin(), items.end());
        // Index 4 survives a refill with five items but becomes -1, no selection, after a refill
        // with three. The cast keeps the comparison signed; as an unsigned number, -1 would look
        // larger than any size.
        if (list.selected >= static_cast<int>(items.size())) list.selected = -1;
        order.emplace_back(form, component);
    }
};

TEST(SetLanguage, SwitchingToRussianAndBackRestoresEveryCaption) {
    FakeForms forms;
    SetLanguage(Language::English, false, forms);
    // These are copies, so the later calls on the same forms cannot change what they are compared
    // with.
    const auto english = forms.captions;
    const auto englishOrder = forms.order;
    // 92 captions and 4 lists, each control set once per call.
    EXPECT_EQ(english.size(), 92u);
    EXPECT_EQ(forms.lists.size(), 4u);
    EXPECT_EQ(englishOrder.size(), 96u);

    // The user's choices are imitated here. Index 4 survives the switches only if each refill
    // supplies at least five items.
    forms.lists[{Form::ScanOptions, "ComboBox2"}].selected = 4;
    forms.lists[{Form::MainWindow, "ComboBox1"}].selected = 1;
    SetLanguage(Language::Russian, false, forms);
    for (const auto& [control, text] : forms.captions) {
        // A caption equal to its English text was missed by the switch. at() throws for a control
        // that the English call never set, so both languages must cover the same controls.
        EXPECT_NE(text, english.at(control)) << control.second;
        EXPECT_TRUE(HasCyrillic(text)) << control.second;
    }
    EXPECT_EQ(forms.lists.at({Form::MainWindow, "ComboBox1"}).items,
              (std::vector<std::string>{"Английский", "Русский"}));
    EXPECT_EQ(forms.lists.at({Form::ScanOptions, "ComboBox2"}).selected, 4);

    SetLanguage(Language::English, false, forms);
    EXPECT_EQ(forms.captions, english);
    EXPECT_EQ(forms.lists.at({Form::ScanOptions, "ComboBox2"}).items.back(), "Delete all infected");
    EXPECT_EQ(forms.lists.at({Form::ScanOptions, "ComboBox2"}).selected, 4);
    EXPECT_EQ(forms.lists.at({Form::MainWindow, "ComboBox1"}).selected, 1);
}

// Ties controls to pair numbers, which do not follow the component numbers: RxLabel50 shows pair
// 43 and RxLabel53 pair 41. An entry with an empty component is looked up under the form and an
// empty name.
TEST(SetLanguage, CaptionsInTheirPlaces) {
    FakeForms forms;
    SetLanguage(Language::English, false, forms);
    struct Place {
        Form form;
        const char* component;
        int pair;
    };
    const Place places[] = {
        {Form::MainWindow, "SpeedButton1", 0},
        {Form::MainWindow, "RxLabel6", 12},
        {Form::MainWindow, "RxLabel5", 13},
        {Form::MainWindow, "RxLabel18", 29},
        {Form::MainWindow, "RxLabel50", 43},
        {Form::MainWindow, "RxLabel53", 41},
        {Form::MainWindow, "SpeedButton15", 34},
        {Form::MainWindow, "CheckBox2", 51},
        {Form::ScanOptions, "", 72},
        {Form::ScanOptions, "CheckBox11", 88},
        {Form::ScanOptions, "Button3", 106},
        {Form::UpdateOptions, "", 107},
        {Form::UpdateOptions, "CheckBox3", 115},
    };
    for (const auto& p : places) {
        EXPECT_EQ(forms.captions.at({p.form, p.component}), Text(p.pair, Language::English))
            << p.component;
    }
    EXPECT_EQ(forms.lists.at({Form::ScanOptions, "ComboBox1"}).items,
              (std::vector<std::string>{"All files", "Optimal set", "System registered files",
                                        "Defined by user"}));
    EXPECT_EQ(forms.lists.at({Form::ScanOptions, "ComboBox3"}).items.size(), 3u);
    // The main window's last four captions come after both dialogs.
    EXPECT_EQ(forms.order.back(), std::make_pair(Form::MainWindow, std::string("CheckBox2")));
    // Together with the check above, this fixes both ends of the calling order, which the maps
    // alone could not show.
    EXPECT_EQ(forms.order.front(), std::make_pair(Form::MainWindow, std::string("SpeedButton1")));
}

// The flag selects between two texts for one button: true gives pair 31, "Продолжить", and false
// gives pair 32, "Пауза". The second call reuses the same forms to show that the caption is
// replaced.
TEST(SetLanguage, PauseButtonFollowsTheScan) {
    FakeForms forms;
    SetLanguage(Language::Russian, true, forms);
    EXPECT_EQ(forms.captions.at({Form::MainWindow, "SpeedButton12"}), "Продолжить");
    SetLanguage(Language::Russian, false, forms);
    EXPECT_EQ(forms.captions.at({Form::MainWindow, "SpeedButton12"}), "Пауза");
}

} // namespace
} // namespace oxa::gui
