/*
 * Holds the interface texts in two languages and puts them on the windows. A text is known by its
 * pair number, and a second table says which component of which form gets which pair, or which run
 * of pairs for a list. SetLanguage walks that second table from top to bottom, looks up each text
 * through Text and hands it to the caller's sink, so no window code is touched here. Both tables
 * are constant and nothing is remembered between calls, which is why the language and the pause
 * state are passed in each time.
 */
#include "core/text_table.h"

#include <array>
#include <vector>

namespace oxa::gui {

namespace {

// Pair k: its English text, then its Russian one.
struct TextPair {
    // Views of string literals, which live as long as the program, so a view returned by Text
    // never dangles.
    std::string_view english;
    std::string_view russian;
};

// A pair's position is its number, and the caption rows below use these numbers directly. A pair
// inserted or removed in the middle shifts the later ones and gives components the wrong text, so
// new pairs belong at the end. Pairs shown as a list must also stay together and in order. Leading
// and trailing spaces are part of the text. Some pairs, such as 55 to 58, appear in no caption row
// and are reached through Text alone.
constexpr TextPair kTexts[] = {
    /*   0 */ {"Status", "Состояние"},
    /*   1 */ {"Scanner", "Сканер"},
    /*   2 */ {"Updater", "Обновление"},
    /*   3 */ {"    System report", "    Отчёт о системе"},
    /*   4 */ {"          Options", "          Настройки"},
    /*   5 */ {"Product Status", "Состояние продукта"},
    /*   6 */ {"Search viruses at specified objects", "Поиск вирусов в указанных объектах"},
    /*   7 */ {"Anti-virus Update", "Обновление антивируса"},
    /*   8 */ {"Fast scanning", "Быстрая проверка"},
    /*   9 */
    {"Superficial scanning of all computer disks. Only potentially dangerous files are checking "
     "without unpacking archives and mail bases",
     "Поверхностная проверка всех дисков компьютера. Проверяются только потенциально опасные "
     "файлы, без распаковки архивов и почтовых баз"},
    /*  10 */ {"System scanning", "Проверка системы"},
    /*  11 */
    {"Automatic disinfection of harmful programes throughchecking of critical and system areas of "
     "storage data.",
     "Автоматическое обезвреживание вредоносных программ путём проверки критических и системных "
     "областей хранения данных."},
    /*  12 */ {"Full scanning", "Полная проверка"},
    /*  13 */
    {"All files on all discs checking. Unpacking of all found archives and mail bases.",
     "Проверка всех файлов на всех дисках. Распаковка всех найденных архивов и почтовых баз."},
    /*  14 */ {"Selective scanning", "Выборочная проверка"},
    /*  15 */
    {"Testing of the objects specified by the user for presence of malware code. Parameters of "
     "scanning and the mode of processing of the infected files are set by the user",
     "Проверка указанных пользователем объектов на наличие вредоносного кода. Параметры проверки и "
     "способ обработки инфицированных файлов задаёт пользователь"},
    /*  16 */ {"Start", "Запуск"},
    /*  17 */ {"Configure", "Настроить"},
    /*  18 */ {"Cancel", "Отмена"},
    /*  19 */ {" Scanning statistics ", " Статистика проверки "},
    /*  20 */ {"Totally objects checked:", "Всего проверено объектов:"},
    /*  21 */ {"Infected objects found:", "Найдено инфицированных объектов:"},
    /*  22 */ {"Files cured:", "Вылечено файлов:"},
    /*  23 */ {"Files deleted:", "Удалено файлов:"},
    /*  24 */ {"Elapsed time:", "Прошло времени:"},
    /*  25 */ {"Checked", "Проверено"},
    /*  26 */ {"Files:", "Файлов:"},
    /*  27 */ {"Archives:", "Архивов:"},
    /*  28 */ {"Sectors:", "Секторов:"},
    /*  29 */ {"Memory objects:", "Объектов в памяти:"},
    /*  30 */ {"Current checked file:", "Проверяемый файл:"},
    /*  31 */ {"Continue", "Продолжить"},
    /*  32 */ {"Pause", "Пауза"},
    /*  33 */ {"Close scan results", "Закрыть результаты проверки"},
    /*  34 */ {"Stop", "Остановить"},
    /*  35 */ {" Information about the system ", " Сведения о системе "},
    /*  36 */ {"Version of the operation system:", "Версия операционной системы:"},
    /*  37 */ {"Last system virus testing date:", "Дата последней проверки системы:"},
    /*  38 */ {"Last scanning date:", "Дата последней проверки:"},
    /*  39 */ {" Information about the program ", " Сведения о программе "},
    /*  40 */ {"Program version:", "Версия программы:"},
    /*  41 */ {"Version of the AntiVirus engine:", "Версия антивирусного ядра:"},
    /*  42 */ {"Number of virus-records:", "Количество вирусных записей:"},
    /*  43 */ {"Last update making date:", "Дата выпуска последнего обновления:"},
    /*  44 */ {"Last update download date:", "Дата загрузки последнего обновления:"},
    /*  45 */ {"Developer details:", "Сведения о разработчике:"},
    /*  46 */ {"Fendrel", "Фендрел"},
    /*  47 */ {" Current program status ", " Текущее состояние программы "},
    /*  48 */ {"Change options", "Изменить настройки"},
    /*  49 */
    {"Selective scanning changing. Will start default through these adjustments",
     "Настройка выборочной проверки. По умолчанию проверка запускается с этими настройками"},
    /*  50 */ {"Start anti-virus when windows loaging", "Запускать антивирус при загрузке Windows"},
    /*  51 */
    {"Send statistics about found virus to the Fendrel company server",
     "Отправлять статистику об обнаруженных вирусах на сервер компании Фендрел"},
    /*  52 */ {"Accessible updates", "Доступные обновления"},
    /*  53 */ {" Update operation ", " Ход обновления "},
    /*  54 */ {"Update", "Обновить"},
    /*  55 */ {"Downloading file ", "Загрузка файла "},
    /*  56 */ {"Kb", "Кб "},
    /*  57 */ {" from ", " из "},
    /*  58 */ {"Totally downloaded ", "Загружено всего "},
    /*  59 */ {" Program configuring", " Настройка программы"},
    /*  60 */ {"Interface language", "Язык интерфейса"},
    /*  61 */ {"English", "Английский"},
    /*  62 */ {"Russian", "Русский"},
    /*  63 */ {"information is not available", "информация недоступна"},
    /*  64 */ {"no data", "нет данных"},
    /*  65 */ {"infected objects are not found", "инфицированные объекты не обнаружены"},
    /*  66 */ {"suspiciouse objects found", "обнаружены подозрительные объекты"},
    /*  67 */ {"infected objects found", "обнаружены инфицированные файлы"},
    /*  68 */ {"Clear", "Чистый"},
    /*  69 */ {"Engine", "Ядро"},
    /*  70 */ {"Bases", "Базы"},
    /*  71 */ {"GUI", "Оболочка"},
    /*  72 */ {"Scanning options configuring", "Настройка параметров проверки"},
    /*  73 */ {" Objects for scanning ", " Объекты проверки "},
    /*  74 */ {"BOOT sectors", "Загрузочные секторы"},
    /*  75 */ {"Memory processes", "Процессы в памяти"},
    /*  76 */ {"Autorun records", "Записи автозапуска"},
    /*  77 */ {"Objects for checking", "Проверяемые объекты"},
    /*  78 */ {"All files", "Все файлы"},
    /*  79 */ {"Optimal set", "Оптимальный набор"},
    /*  80 */ {"System registered files", "Зарегистрированные в системе файлы"},
    /*  81 */ {"Defined by user", "Заданные пользователем"},
    /*  82 */ {" Options of the scanning ", " Параметры проверки "},
    /*  83 */ {"Show clear files while scanning", "Показывать чистые файлы при проверке"},
    /*  84 */ {"Use heuristics analysis", "Использовать эвристический анализ"},
    /*  85 */ {"Minimal analyse", "Минимальный анализ"},
    /*  86 */ {"Medium level", "Средний уровень"},
    /*  87 */ {"Maximal set of algorims", "Максимальный набор алгоритмов"},
    /*  88 */ {"Search of potentially dangerous software", "Поиск потенциально опасных программ"},
    /*  89 */ {" Checking of archives ", " Проверка архивов "},
    /*  90 */ {"Check archives", "Проверять архивы"},
    /*  91 */ {"Max. size (Mb)", "Макс. размер (Мб)"},
    /*  92 */ {"Max. include", "Макс. вложенность"},
    /*  93 */ {"Check mail bases", "Проверять почтовые базы"},
    /*  94 */ {"Check installers", "Проверять установщики"},
    /*  95 */ {"Check other types of containers", "Проверять другие виды контейнеров"},
    /*  96 */ {" Actions ", " Действия "},
    /*  97 */ {"Action for infected objects:", "Действие с инфицированными объектами:"},
    /*  98 */ {"Report only (skip)", "Только отчёт (пропустить)"},
    /*  99 */ {"Dialogue of curing", "Диалог лечения"},
    /* 100 */ {"Cure, skip incurable", "Лечить, пропускать неизлечимые"},
    /* 101 */ {"Cure, delete incurable", "Лечить, удалять неизлечимые"},
    /* 102 */ {"Delete all infected", "Удалять все инфицированные"},
    /* 103 */ {"Delete infected archives", "Удалять инфицированные архивы"},
    /* 104 */ {"Default options", "Настройки по умолчанию"},
    /* 105 */ {"Apply", "Применить"},
    /* 106 */ {"Cancel", "Отмена"},
    /* 107 */ {"Update options configuring", "Настройка параметров обновления"},
    /* 108 */ {" Proxy-server configuring ", " Настройка прокси-сервера "},
    /* 109 */ {"Use Proxy-server", "Использовать прокси-сервер"},
    /* 110 */ {"Server address", "Адрес сервера"},
    /* 111 */ {"Port", "Порт"},
    /* 112 */ {"Server requires authorization", "Сервер требует авторизации"},
    /* 113 */ {"Login", "Имя пользователя"},
    /* 114 */ {"Password", "Пароль"},
    /* 115 */ {"Periodically checking of updatings", "Периодически проверять наличие обновлений"},
    /* 116 */ {"File name", "Имя файла"},
    /* 117 */ {"File status", "Состояние файла"},
    /* 118 */ {"Action", "Действие"},
    /* 119 */ {"Cured", "Вылечен"},
    /* 120 */ {"Deleted", "Удалён"},
    /* 121 */
    {"Are you sure that you want break current scanning task and close the program?",
     "Вы уверенны что Вы хотите прервать текущую задачу сканирования и закрыть программу?"},
    /* 122 */ {"installed last updates", "установлены последние обновления"},
};
// Text checks its argument against kTextPairCount and then indexes the table, so the two must
// agree: a larger constant would let it read past the end, a smaller one would hide the last
// pairs. The numbers run from 0 to 122, so the count is 123. Only the size is checked here; two
// swapped pairs still compile.
static_assert(std::size(kTexts) == kTextPairCount);

// One step of SetLanguage: a caption, a list refilled from `count` consecutive pairs, or
// the pause button whose caption depends on the scan.
struct Caption {
    // Component names repeat between forms, so a name means something only together with its form:
    // GroupBox1 gets pair 19 in the main window, 73 in the scan options and 108 in the update
    // options.
    Form form;
    std::string_view component;
    // The text's number, or the first number of a list. One pair may serve several components, as
    // 43 does for RxLabel33 and RxLabel50, so changing a text changes it in each of those places.
    // A number outside the table is not caught when compiling; it gives an empty caption.
    int pair;
    // Anything above 1 makes the row a list, so a list of a single entry can't be written this
    // way.
    int count = 1;
    // Looked at only for rows whose count is 1, since the list branch comes first. The fields are
    // filled by position, so a row that sets this flag has to spell out the count too.
    bool pauseButton = false;
};

constexpr Form kMain = Form::MainWindow;
constexpr Form kScan = Form::ScanOptions;
constexpr Form kUpdate = Form::UpdateOptions;

// The order in which the captions are set.
constexpr Caption kCaptions[] = {
    {kMain, "SpeedButton1", 0},
    {kMain, "SpeedButton2", 1},
    {kMain, "SpeedButton3", 2},
    {kMain, "RxLabel1", 8},
    {kMain, "RxLabel2", 9},
    {kMain, "RxLabel3", 10},
    {kMain, "RxLabel4", 11},
    {kMain, "RxLabel6", 12},
    {kMain, "RxLabel5", 13},
    {kMain, "RxLabel7", 14},
    {kMain, "RxLabel8", 15},
    {kMain, "SpeedButton8", 16},
    {kMain, "SpeedButton9", 17},
    {kMain, "SpeedButton10", 18},
    {kMain, "GroupBox1", 19},
    {kMain, "RxLabel9", 20},
    {kMain, "RxLabel10", 21},
    {kMain, "RxLabel11", 22},
    {kMain, "RxLabel12", 23},
    {kMain, "RxLabel13", 24},
    {kMain, "RxLabel14", 25},
    {kMain, "RxLabel15", 26},
    {kMain, "RxLabel16", 27},
    {kMain, "RxLabel17", 28},
    {kMain, "RxLabel18", 29},
    {kMain, "RxLabel28", 30},
    {kMain, "SpeedButton12", text_pair::kPause, 1, true},
    {kMain, "SpeedButton13", 33},
    {kMain, "SpeedButton11", 34},
    {kMain, "GroupBox4", 35},
    {kMain, "RxLabel40", 36},
    {kMain, "RxLabel41", 37},
    {kMain, "RxLabel42", 38},
    {kMain, "GroupBox3", 39},
    {kMain, "RxLabel30", 40},
    {kMain, "RxLabel31", 41},
    {kMain, "RxLabel32", 42},
    {kMain, "RxLabel33", 43},
    {kMain, "RxLabel34", 44},
    {kMain, "RxLabel43", 45},
    {kMain, "RxLabel44", 46},
    {kMain, "GroupBox5", 47},
    {kMain, "RxLabel50", 43},
    {kMain, "RxLabel51", 44},
    {kMain, "RxLabel52", 42},
    {kMain, "RxLabel53", 41},
    {kMain, "RxLabel54", 52},
    {kMain, "GroupBox6", 53},
    {kMain, "SpeedButton14", 54},
    {kMain, "SpeedButton15", 34},
    {kMain, "SpeedButton16", 17},
    {kMain, "GroupBox7", 59},
    {kMain, "RxLabel60", 60},
    {kMain, "ComboBox1", 61, 2},
    {kScan, "", 72},
    {kScan, "GroupBox1", 73},
    {kScan, "CheckBox1", 74},
    {kScan, "CheckBox2", 75},
    {kScan, "CheckBox3", 76},
    {kScan, "Label1", 77},
    {kScan, "ComboBox1", 78, 4},
    {kScan, "GroupBox4", 82},
    {kScan, "CheckBox9", 83},
    {kScan, "CheckBox10", 84},
    {kScan, "ComboBox3", 85, 3},
    {kScan, "CheckBox11", 88},
    {kScan, "GroupBox2", 89},
    {kScan, "CheckBox4", 90},
    {kScan, "Label3", 91},
    {kScan, "Label4", 92},
    {kScan, "CheckBox5", 93},
    {kScan, "CheckBox6", 94},
    {kScan, "CheckBox7", 95},
    {kScan, "GroupBox3", 96},
    {kScan, "Label5", 97},
    {kScan, "ComboBox2", 98, 5},
    {kScan, "CheckBox8", 103},
    {kScan, "Button2", 104},
    {kScan, "Button1", 105},
    {kScan, "Button3", 106},
    {kUpdate, "", 107},
    {kUpdate, "GroupBox1", 108},
    {kUpdate, "CheckBox1", 109},
    {kUpdate, "Label1", 110},
    {kUpdate, "Label2", 111},
    {kUpdate, "CheckBox2", 112},
    {kUpdate, "Label3", 113},
    {kUpdate, "Label4", 114},
    {kUpdate, "CheckBox3", 115},
    {kUpdate, "Button2", 104},
    {kUpdate, "Button1", 105},
    {kUpdate, "Button3", 106},
    {kMain, "SpeedButton17", 48},
    {kMain, "RxLabel63", 49},
    {kMain, "CheckBox1", 50},
    {kMain, "CheckBox2", 51},
};

} // namespace

// Takes the language as a plain number so that the stored option can be passed as it was read,
// without first being checked or turned into a Language.
std::string_view Text(int pair, std::int32_t language) {
    // A bad number gives an empty view rather than a failure: -1 and 123 both end here, while 122
    // is the last pair that has a text.
    if (pair < 0 || pair >= kTextPairCount) return {};
    const TextPair& texts = kTexts[pair];
    // Only 1 selects Russian. Any other number, such as 0, 7 or -1, falls back to English, which
    // is the rule ProgramOptions states for its stored language.
    return language == 1 ? texts.russian : texts.english;
}

std::string_view Text(int pair, Language language) {
    // A scoped enum does not convert to a number by itself, hence the cast. Going through the
    // other overload keeps the range check and the English fallback in one place.
    return Text(pair, static_cast<std::int32_t>(language));
}

// Sets all the captions again on each call, whatever language was shown before, so it serves for
// the first display as well as for a later change. The caller must pass the current pause state:
// the pause button's caption is rewritten too, and a stale false would label a paused scan's
// button with the pause text.
void SetLanguage(Language language, bool scanPaused, CaptionSink& sink) {
    for (const Caption& caption : kCaptions) {
        // Entry i of a list is pair + i, so the position in the list follows the order of the text
        // table. For the scan form's ComboBox1, pair 78 and count 4 give pairs 78 to 81 at
        // positions 0 to 3, the same numbering as ScanParams::fileTypes. ComboBox3 lines up with
        // heurLevel and ComboBox2 with actionForInfected in the same way, so reordering these
        // texts would make a list disagree with the stored numbers.
        if (caption.count > 1) {
            // Built afresh for each list row and gone at the end of the iteration. A sink that
            // needs the list later must copy the vector; the characters behind the views stay
            // valid.
            std::vector<std::string_view> items;
            for (int i = 0; i < caption.count; ++i)
                items.push_back(Text(caption.pair + i, language));
            sink.SetItems(caption.form, caption.component, items);
            // Without this the list component would also be given a caption, the text of its first
            // entry.
            continue;
        }
        // The row itself names the pause text, and the continue text replaces it only when the row
        // is flagged and the scan is paused. For other rows scanPaused has no effect.
        const int pair = caption.pauseButton && scanPaused ? text_pair::kContinue : caption.pair;
        sink.SetCaption(caption.form, caption.component, Text(pair, language));
    }
}

} // namespace oxa::gui
