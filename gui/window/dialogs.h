// The window program's three modal dialogs: the scan options, the update options (proxy) and
// the cure dialog. Controls carry the component names the text table uses, so the captions
// and tests find them by objectName.
#pragma once

#include "core/scan_session.h"
#include "core/settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace oxa::gui {

class ScanOptionsDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit ScanOptionsDialog(QWidget* parent = nullptr);
    void ScanParamsToForm(const ScanParams& params);
    ScanParams FormToScanParams() const;

  private:
    void ApplyDependencies();
    QCheckBox* boot_;
    QCheckBox* memory_;
    QCheckBox* startUp_;
    QComboBox* fileTypes_;
    QLineEdit* extensions_;
    QCheckBox* archives_;
    QSpinBox* maxSize_;
    QSpinBox* maxInclude_;
    QCheckBox* mailbases_;
    QCheckBox* installers_;
    QCheckBox* containers_;
    QComboBox* action_;
    QCheckBox* delArchives_;
    QCheckBox* showOk_;
    QCheckBox* heuristic_;
    QComboBox* heurLevel_;
    QCheckBox* extBases_;
};

class UpdateOptionsDialog final : public QDialog {
    Q_OBJECT
  public:
    // `params` is the program's own record: the reset button sets it to the defaults at once.
    explicit UpdateOptionsDialog(UpdateParams& params, QWidget* parent = nullptr);
    void UpdateParamsToForm(const UpdateParams& params);
    UpdateParams FormToUpdateParams() const;

  private:
    void ApplyDependencies();
    UpdateParams& params_;
    QCheckBox* useProxy_;
    QLineEdit* server_;
    QSpinBox* port_;
    QCheckBox* authentication_;
    QLineEdit* login_;
    QLineEdit* password_;
    QCheckBox* checkForUpdates_;
    QLabel* labels_[4];
};

class CureDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit CureDialog(QWidget* parent = nullptr);
    // Shows the object and its detection, and waits for one of the four answers; closing
    // the dialog any other way (Esc, the title bar) skips the object.
    CureAnswer Ask(const QString& object, const QString& detection, bool curable);

  private:
    QLabel* object_;
    QLabel* detection_;
    QPushButton* cure_;
    CureAnswer answer_ = CureAnswer::Skip;
};

} // namespace oxa::gui
