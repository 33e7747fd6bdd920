/*
 * Edits the MM7 receiver settings in a modal dialog. The constructor fills the protocol list from
 * the variation names, the version and schema lists from the loaded form, and the text fields. It
 * then shows or hides the detail fields for the chosen variation and follows later protocol
 * changes. OK collects the settings and saves them only if CheckMm7Server accepts the server URL,
 * then closes with 1.
 */
#include "messaging/pages/Mm7Dialog.h"

#include "platform/ui/ProgramIcon.h"
#include "ui_DIALOG_MM7.h"

namespace tarv {
namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Entries are added in the given order; when selected matches no entry exactly, findText gives -1
// and the combo shows no selection.
void Fill(QComboBox* combo, const std::vector<std::string>& entries, const std::string& selected) {
    for (const std::string& entry : entries)
        combo->addItem(Text(entry));
    combo->setCurrentIndex(combo->findText(Text(selected), Qt::MatchExactly));
}

} // namespace

Mm7Dialog::Mm7Dialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_MM7>()) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    connect(ui_->okButton, &QPushButton::clicked, this, &Mm7Dialog::OnOk);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    const Mm7Form form = LoadMm7Form();
    for (const char* name : kMm7VariationNames)
        ui_->protocolCombo->addItem(QString::fromLatin1(name));
    // The variation's numeric value serves as the list index, so the names must be listed in enum
    // order.
    ui_->protocolCombo->setCurrentIndex(static_cast<int>(form.settings.variation));
    Fill(ui_->versionCombo, form.versions, form.settings.version);
    Fill(ui_->schemaCombo, form.schemas, form.settings.schema);
    ui_->serverUrlEdit->setText(Text(form.settings.server));
    ui_->vaspIdEdit->setText(Text(form.settings.vaspId));
    ui_->vasIdEdit->setText(Text(form.settings.vasId));
    ui_->serviceCodeEdit->setText(Text(form.settings.serviceCode));
    ui_->userNameEdit->setText(Text(form.settings.userName));
    ui_->passwordEdit->setText(Text(form.settings.password));
    ui_->stripWhiteSpaceCheck->setChecked(form.settings.stripWhiteSpace);
    // Called directly because the signal is connected only afterwards, so the index set above does
    // not trigger it.
    ApplyVisibility();
    connect(ui_->protocolCombo, &QComboBox::currentIndexChanged, this, &Mm7Dialog::ApplyVisibility);
}

Mm7Dialog::~Mm7Dialog() = default;

void Mm7Dialog::ApplyVisibility() {
    // One flag shows or hides all fifteen detail widgets together; the protocol list and server
    // URL stay visible.
    const bool shown = Mm7FieldsShown(static_cast<Mm7Variation>(ui_->protocolCombo->currentIndex()));
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->userNameLabel, ui_->userNameEdit, ui_->passwordLabel, ui_->passwordEdit, ui_->vaspIdLabel,
             ui_->vaspIdEdit, ui_->vasIdLabel, ui_->vasIdEdit, ui_->serviceCodeLabel, ui_->serviceCodeEdit,
             ui_->versionLabel, ui_->versionCombo, ui_->schemaLabel, ui_->schemaCombo,
             ui_->stripWhiteSpaceCheck})
        widget->setVisible(shown);
}

Mm7Settings Mm7Dialog::Settings() const {
    Mm7Settings settings;
    // The inverse of the index mapping used when loading.
    settings.variation = static_cast<Mm7Variation>(ui_->protocolCombo->currentIndex());
    settings.server = ui_->serverUrlEdit->text().toStdString();
    settings.vaspId = ui_->vaspIdEdit->text().toStdString();
    settings.vasId = ui_->vasIdEdit->text().toStdString();
    settings.serviceCode = ui_->serviceCodeEdit->text().toStdString();
    settings.userName = ui_->userNameEdit->text().toStdString();
    settings.password = ui_->passwordEdit->text().toStdString();
    // With no version selected, an empty version is saved; fields hidden by the protocol choice
    // are still read and saved.
    settings.version =
        ui_->versionCombo->currentIndex() >= 0 ? ui_->versionCombo->currentText().toStdString() : "";
    settings.schema = ui_->schemaCombo->currentText().toStdString();
    settings.stripWhiteSpace = ui_->stripWhiteSpaceCheck->isChecked();
    return settings;
}

void Mm7Dialog::OnOk() {
    const Mm7Settings settings = Settings();
    // A failed check keeps the dialog open with focus on the URL; environment_ decides how
    // CheckMm7Server tests the server.
    if (!CheckMm7Server(this, settings.server, environment_)) {
        ui_->serverUrlEdit->setFocus();
        return;
    }
    SaveMm7Settings(settings);
    done(1);
}

int RunMm7Dialog(QWidget* parent) {
    Mm7Dialog dialog(parent);
    return dialog.exec();
}

} // namespace tarv
