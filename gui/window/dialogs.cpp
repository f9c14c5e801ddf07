/*
 * Builds three modal dialogs at fixed positions and carries values between their controls and
 * plain parameter records. In the two option dialogs one method fills the controls from a record
 * and ends by working out which of them are enabled, and a const method reads them back into a new
 * record. Apply stores nothing, so the caller fills the form, runs it and reads it after
 * acceptance. The cure dialog is reused from object to object through one call, which sets the
 * texts, blocks in the dialog's own event loop and returns the answer.
 */
#include "window/dialogs.h"

#include "window/make_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

namespace oxa::gui {
namespace {

// A QSpinBox starts with the range 0 to 99 and clamps what it is given, so a stored 500 would
// show, and be read back, as 99. The full int range lets a value pass through the form unchanged.
QSpinBox* UnboundedSpin(QWidget* parent, const char* name, QRect geometry) {
    auto* spin = MakeWidget<QSpinBox>(parent, name, geometry);
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return spin;
}

// Adds `count` blank entries so that an index can be selected before any caption exists; in an
// empty combo box the selection would stay at -1. The captions arrive later and keep the index.
QComboBox* Choice(QWidget* parent, const char* name, QRect geometry, int count) {
    auto* combo = MakeWidget<QComboBox>(parent, name, geometry);
    for (int i = 0; i < count; ++i)
        combo->addItem(QString());
    return combo;
}

// Gives the combo box index for a stored value, or -1, which Qt shows as no selection. With count
// 4, a 3 stays 3, while 4 and -2 both become -1.
int Index(std::int32_t value, int count) {
    return value >= 0 && value < count ? value : -1;
}

} // namespace

// The controls are created first, then connected, then filled, because ApplyDependencies reads
// several of them and may run as soon as a connected one changes.
ScanOptionsDialog::ScanOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FormOptions");
    setFixedSize(720, 470);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* objects = MakeWidget<QGroupBox>(this, "GroupBox1", {10, 10, 345, 200});
    boot_ = MakeWidget<QCheckBox>(objects, "CheckBox1", {10, 22, 325, 22});
    memory_ = MakeWidget<QCheckBox>(objects, "CheckBox2", {10, 46, 325, 22});
    startUp_ = MakeWidget<QCheckBox>(objects, "CheckBox3", {10, 70, 325, 22});
    MakeWidget<QLabel>(objects, "Label1", {10, 98, 325, 20});
    // The entry's index is the stored value, so the 4 here has to agree with the count that
    // ScanParamsToForm passes to Index. The same holds for heurLevel_ with 3 and action_ with 5.
    fileTypes_ = Choice(objects, "ComboBox1", {10, 120, 325, 26}, 4);
    extensions_ = MakeWidget<QLineEdit>(objects, "Edit1", {10, 152, 325, 26});

    auto* options = MakeWidget<QGroupBox>(this, "GroupBox4", {365, 10, 345, 200});
    showOk_ = MakeWidget<QCheckBox>(options, "CheckBox9", {10, 22, 325, 22});
    heuristic_ = MakeWidget<QCheckBox>(options, "CheckBox10", {10, 50, 325, 22});
    heurLevel_ = Choice(options, "ComboBox3", {28, 76, 307, 26}, 3);
    extBases_ = MakeWidget<QCheckBox>(options, "CheckBox11", {10, 110, 325, 40});

    auto* archives = MakeWidget<QGroupBox>(this, "GroupBox2", {10, 215, 345, 200});
    archives_ = MakeWidget<QCheckBox>(archives, "CheckBox4", {10, 22, 325, 22});
    MakeWidget<QLabel>(archives, "Label3", {28, 50, 200, 22});
    maxSize_ = UnboundedSpin(archives, "SpinEdit1", {240, 48, 95, 26});
    MakeWidget<QLabel>(archives, "Label4", {28, 80, 200, 22});
    maxInclude_ = UnboundedSpin(archives, "SpinEdit2", {240, 78, 95, 26});
    mailbases_ = MakeWidget<QCheckBox>(archives, "CheckBox5", {10, 110, 325, 22});
    installers_ = MakeWidget<QCheckBox>(archives, "CheckBox6", {10, 134, 325, 22});
    containers_ = MakeWidget<QCheckBox>(archives, "CheckBox7", {10, 158, 325, 22});

    auto* actions = MakeWidget<QGroupBox>(this, "GroupBox3", {365, 215, 345, 200});
    MakeWidget<QLabel>(actions, "Label5", {10, 24, 325, 22});
    action_ = Choice(actions, "ComboBox2", {10, 48, 325, 26}, 5);
    delArchives_ = MakeWidget<QCheckBox>(actions, "CheckBox8", {10, 84, 325, 22});

    auto* reset = MakeWidget<QPushButton>(this, "Button2", {10, 428, 200, 30});
    auto* apply = MakeWidget<QPushButton>(this, "Button1", {490, 428, 105, 30});
    auto* cancel = MakeWidget<QPushButton>(this, "Button3", {605, 428, 105, 30});
    apply->setDefault(true);
    // Reset fills the form alone: the caller's parameters stay as they are until the dialog is
    // accepted and read.
    connect(reset, &QPushButton::clicked, this, [this] { ScanParamsToForm(DefaultScanParams()); });
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QComboBox* combo : {fileTypes_, action_})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { ApplyDependencies(); });
    for (QCheckBox* box : {archives_, heuristic_})
        connect(box, &QCheckBox::toggled, this, [this] { ApplyDependencies(); });
    ScanParamsToForm(DefaultScanParams());
}

// Derives the enabled state afresh from the controls it depends on, so it can run at any time once
// they exist. A disabled control keeps its value, and FormToScanParams still reads it.
void ScanOptionsDialog::ApplyDependencies() {
    extensions_->setEnabled(fileTypes_->currentIndex() == 3);
    maxSize_->setEnabled(archives_->isChecked());
    maxInclude_->setEnabled(archives_->isChecked());
    // Action indices 2, 3 and 4 open this box; 0, 1 and the no-selection value -1 keep it
    // disabled.
    delArchives_->setEnabled(action_->currentIndex() >= 2);
    heurLevel_->setEnabled(heuristic_->isChecked());
}

// Setting the controls one by one can fire the connected handlers while the form is half filled.
// The closing ApplyDependencies settles the result, and it is also needed when nothing changed,
// since Qt then sends no signal.
void ScanOptionsDialog::ScanParamsToForm(const ScanParams& p) {
    boot_->setChecked(p.checkBootSectors);
    memory_->setChecked(p.checkMemory);
    startUp_->setChecked(p.checkStartUp);
    fileTypes_->setCurrentIndex(Index(p.fileTypes, 4));
    extensions_->setText(QString::fromStdString(p.fileExtList));
    archives_->setChecked(p.checkArchives);
    maxSize_->setValue(p.maxSize);
    maxInclude_->setValue(p.maxInclude);
    mailbases_->setChecked(p.checkMailbases);
    installers_->setChecked(p.checkInstallers);
    containers_->setChecked(p.checkContainers);
    action_->setCurrentIndex(Index(p.actionForInfected, 5));
    delArchives_->setChecked(p.delArchives);
    showOk_->setChecked(p.showOk);
    heuristic_->setChecked(p.useHeuristic);
    heurLevel_->setCurrentIndex(Index(p.heurLevel, 3));
    extBases_->setChecked(p.useExtBases);
    ApplyDependencies();
}

// Reads the controls whether enabled or not, so the limits of a switched-off archive check survive
// a round trip. A combo box without a selection gives -1, not the out-of-range number it was
// filled from.
ScanParams ScanOptionsDialog::FormToScanParams() const {
    ScanParams p;
    p.checkBootSectors = boot_->isChecked();
    p.checkMemory = memory_->isChecked();
    p.checkStartUp = startUp_->isChecked();
    p.fileTypes = fileTypes_->currentIndex();
    p.fileExtList = extensions_->text().toStdString();
    p.checkArchives = archives_->isChecked();
    p.maxSize = maxSize_->value();
    p.maxInclude = maxInclude_->value();
    p.checkMailbases = mailbases_->isChecked();
    p.checkInstallers = installers_->isChecked();
    p.checkContainers = containers_->isChecked();
    p.actionForInfected = action_->currentIndex();
    p.delArchives = delArchives_->isChecked();
    p.showOk = showOk_->isChecked();
    p.useHeuristic = heuristic_->isChecked();
    p.heurLevel = heurLevel_->currentIndex();
    p.useExtBases = extBases_->isChecked();
    return p;
}

// Keeps a reference to the caller's record, which therefore has to outlive the dialog. The reset
// handler writes through it; Apply does not, and leaves the reading to the caller.
UpdateOptionsDialog::UpdateOptionsDialog(UpdateParams& params, QWidget* parent)
    : QDialog(parent), params_(params) {
    setObjectName("Form3");
    setFixedSize(400, 300);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* proxy = MakeWidget<QGroupBox>(this, "GroupBox1", {10, 10, 380, 200});
    useProxy_ = MakeWidget<QCheckBox>(proxy, "CheckBox1", {10, 22, 360, 22});
    // Labels 0 and 1 belong to the server and port, 2 and 3 to the login and password;
    // ApplyDependencies relies on this order.
    labels_[0] = MakeWidget<QLabel>(proxy, "Label1", {28, 50, 200, 20});
    server_ = MakeWidget<QLineEdit>(proxy, "Edit1", {28, 70, 230, 26});
    labels_[1] = MakeWidget<QLabel>(proxy, "Label2", {270, 50, 100, 20});
    port_ = UnboundedSpin(proxy, "SpinEdit1", {270, 70, 100, 26});
    authentication_ = MakeWidget<QCheckBox>(proxy, "CheckBox2", {28, 102, 340, 22});
    labels_[2] = MakeWidget<QLabel>(proxy, "Label3", {46, 128, 150, 20});
    login_ = MakeWidget<QLineEdit>(proxy, "Edit2", {46, 148, 150, 26});
    labels_[3] = MakeWidget<QLabel>(proxy, "Label4", {206, 128, 150, 20});
    password_ = MakeWidget<QLineEdit>(proxy, "Edit3", {206, 148, 164, 26});
    password_->setEchoMode(QLineEdit::Password);
    checkForUpdates_ = MakeWidget<QCheckBox>(this, "CheckBox3", {20, 218, 370, 22});
    auto* reset = MakeWidget<QPushButton>(this, "Button2", {10, 258, 160, 30});
    auto* apply = MakeWidget<QPushButton>(this, "Button1", {180, 258, 100, 30});
    auto* cancel = MakeWidget<QPushButton>(this, "Button3", {290, 258, 100, 30});
    apply->setDefault(true);
    connect(reset, &QPushButton::clicked, this, [this] {
        params_ = UpdateParams{}; // in force at once, also when the dialog is then cancelled
        UpdateParamsToForm(params_);
    });
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QCheckBox* box : {useProxy_, authentication_})
        connect(box, &QCheckBox::toggled, this, [this] { ApplyDependencies(); });
    UpdateParamsToForm(params_);
}

// Works on two nested levels: the proxy box opens the server, port and authentication controls,
// and the login and password need both boxes. With authentication ticked and the proxy box
// cleared, `credentials` is false, yet the tick itself is kept for when the proxy is switched on
// again.
void UpdateOptionsDialog::ApplyDependencies() {
    const bool proxy = useProxy_->isChecked();
    const bool credentials = proxy && authentication_->isChecked();
    // The casts give the braced list one element type; with mixed widget classes it could not be
    // deduced.
    for (QWidget* widget : {static_cast<QWidget*>(labels_[0]), static_cast<QWidget*>(labels_[1]),
                            static_cast<QWidget*>(server_), static_cast<QWidget*>(port_),
                            static_cast<QWidget*>(authentication_)})
        widget->setEnabled(proxy);
    for (QWidget* widget : {static_cast<QWidget*>(labels_[2]), static_cast<QWidget*>(labels_[3]),
                            static_cast<QWidget*>(login_), static_cast<QWidget*>(password_)})
        widget->setEnabled(credentials);
}

void UpdateOptionsDialog::UpdateParamsToForm(const UpdateParams& p) {
    useProxy_->setChecked(p.useProxy);
    server_->setText(QString::fromStdString(p.proxyServer));
    port_->setValue(p.proxyPort);
    authentication_->setChecked(p.proxyAutentification);
    login_->setText(QString::fromStdString(p.proxyLogin));
    password_->setText(QString::fromStdString(p.proxyPassword));
    checkForUpdates_->setChecked(p.checkForUpdates);
    ApplyDependencies();
}

UpdateParams UpdateOptionsDialog::FormToUpdateParams() const {
    UpdateParams p;
    p.useProxy = useProxy_->isChecked();
    p.proxyServer = server_->text().toStdString();
    // For example, 65616 in the box becomes 80 and -1 becomes 65535, since the spin box itself
    // sets no bound.
    p.proxyPort = static_cast<std::uint16_t>(port_->value()); // the low 16 bits, as stored
    p.proxyAutentification = authentication_->isChecked();
    p.proxyLogin = login_->text().toStdString();
    p.proxyPassword = password_->text().toStdString();
    p.checkForUpdates = checkForUpdates_->isChecked();
    return p;
}

// The texts are fixed here in Russian, because the main window's caption sink covers three forms
// and this dialog is not among them.
CureDialog::CureDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DialogForm");
    setWindowTitle(QStringLiteral("Диалог лечения инфицированных файлов"));
    setFixedSize(460, 250);
    // Adds to the present flags instead of replacing them. Staying on top keeps the question in
    // sight while the scan waits for its answer.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* warning = MakeWidget<QLabel>(this, "Label1", {20, 12, 420, 24});
    warning->setText(QStringLiteral("ВНИМАНИЕ !"));
    warning->setStyleSheet("font-weight: bold; color: #800000;");
    MakeWidget<QLabel>(this, "Label2", {20, 36, 420, 22})
        ->setText(QStringLiteral("Обнаружен инфицированный объект!"));
    {
        auto* file = MakeWidget<QLabel>(this, "Label3", {20, 62, 60, 18});
        file->setText(QStringLiteral("Файл:"));
        file->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    object_ = MakeWidget<QLabel>(this, "Label4", {80, 62, 360, 44});
    object_->setWordWrap(true);
    object_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MakeWidget<QLabel>(this, "Label5", {20, 110, 130, 22})
        ->setText(QStringLiteral("содержит вирус:"));
    detection_ = MakeWidget<QLabel>(this, "Label6", {150, 110, 290, 22});
    detection_->setStyleSheet("font-weight: bold;");
    struct Answer {
        const char* name;
        const char* caption;
        CureAnswer answer;
        QRect geometry;
    };
    const Answer answers[] = {
        {"BitBtn1", "Вылечить файл", CureAnswer::Cure, {20, 150, 205, 34}},
        {"BitBtn2", "Удалить файл", CureAnswer::Delete, {235, 150, 205, 34}},
        {"BitBtn3", "Пропустить файл", CureAnswer::Skip, {20, 196, 205, 34}},
        {"BitBtn4", "Прервать сканирование", CureAnswer::Abort, {235, 196, 205, 34}},
    };
    for (const Answer& a : answers) {
        auto* button = MakeWidget<QPushButton>(this, a.name, a.geometry);
        button->setText(QString::fromUtf8(a.caption));
        // The handler outlives this loop and the local table, so it captures a copy of the value,
        // not the row.
        const CureAnswer answer = a.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] {
            // The answer is stored before accept ends the exec call in Ask, which reads it next.
            answer_ = answer;
            accept();
        });
        if (a.answer == CureAnswer::Cure) cure_ = button;
    }
}

// Blocks its caller until the dialog closes, while exec goes on serving events. It must run on the
// window's thread; a scan reaches it through the bridge's blocking call.
CureAnswer CureDialog::Ask(const QString& object, const QString& detection, bool curable) {
    object_->setText(object);
    detection_->setText(detection);
    // Set at each call because the dialog is reused: a button disabled for the last object would
    // otherwise stay so.
    cure_->setEnabled(curable);
    // Without this reset, closing the dialog would return the answer given for the previous
    // object, perhaps Delete.
    answer_ = CureAnswer::Skip; // Esc and the title bar's close skip
    exec();
    return answer_;
}

} // namespace oxa::gui
