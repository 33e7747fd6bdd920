/*
 * Implements the modem settings page of a property sheet or wizard. Settings are loaded through
 * LoadModemSettings, shown in the controls, gathered back into a ModemSettings and written by
 * SaveModemSettings. ApplyRules derives which controls are enabled and visible from the gathered
 * settings via ComputeControlStates. The loading_ flag stops change tracking while the code itself
 * fills controls. Static hooks can replace the settings I/O, the connection test and the operator
 * chooser, and the globals ConfigChanged, MmsSettingsTested and RerunWizard are shared with the
 * rest of the program.
 */
#include "modem/pages/ModemPage.h"

#include "libs/acct/chooser/OperatorChooser.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "platform/WapLink.h"
#include "platform/ui/SheetState.h"
#include "platform/ui/WaitWindow.h"
#include "ui_DIALOG_MODEM.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

namespace tarv {

namespace {

// The order matches the SmsStorage values: Show sets the combo index from s.storage and Gather
// casts the index back, so these entries must stay in enum order.
const char* const kStorageEntries[] = {"Default", "Device Memory", "SIM Card", "Direct to Modem"};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The add-string operation the WAP link module calls for each data connection.
void AddConnection(void* owner, int, const char* text) {
    static_cast<QComboBox*>(owner)->addItem(QString::fromUtf8(text));
}

} // namespace

// These are function-local statics shared by every ModemPage; Reload works on a copy, and Save
// passes them as they are.
ModemSettingsHooks& ModemPage::SettingsHooks() {
    static ModemSettingsHooks hooks;
    return hooks;
}

ConnectionTestHooks& ModemPage::TestHooks() {
    static ConnectionTestHooks hooks;
    return hooks;
}

std::function<bool(QWidget*, OperatorSettings&)>& ModemPage::ChooserHook() {
    static std::function<bool(QWidget*, OperatorSettings&)> hook;
    return hook;
}

ModemPage::ModemPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_MODEM>()) {
    ui_->setupUi(this);
    // loading_ is held true for the whole constructor and cleared at its end.
    loading_ = true;
    for (const char* entry : kStorageEntries)
        ui_->storageCombo->addItem(QString::fromLatin1(entry));
    ui_->storageCombo->setCurrentIndex(0);
    if (const WapLinkEntryPoints* wap = LoadWapLink())
        wap->rasLoadListOrComboBox(ui_->networkConnectionCombo, 0, &AddConnection);
    // connections_ keeps the listed data connection names for LoadModemSettings; nothing is
    // selected until Show picks the stored connection.
    for (int i = 0; i < ui_->networkConnectionCombo->count(); ++i)
        connections_.push_back(ui_->networkConnectionCombo->itemText(i).toStdString());
    ui_->networkConnectionCombo->setCurrentIndex(-1);
    ui_->useDefaultMmsCheck->setChecked(false);

    for (QAbstractButton* button : {static_cast<QAbstractButton*>(ui_->smsAccessDefaultRadio),
                                    static_cast<QAbstractButton*>(ui_->smsAccessGsmRadio),
                                    static_cast<QAbstractButton*>(ui_->smsAccessGprsRadio)})
        connect(button, &QAbstractButton::clicked, this, &ModemPage::MarkChanged);
    for (QCheckBox* box : {ui_->receiveSmsCheck, ui_->sendMmsCheck, ui_->receiveMmsCheck})
        connect(box, &QCheckBox::clicked, this, [this] {
            MarkChanged();
            if (!loading_)
                ApplyRules();
        });
    // Toggling the default MMS choice only updates which controls are enabled; it does not mark
    // the page changed.
    connect(ui_->useDefaultMmsCheck, &QCheckBox::clicked, this, [this] {
        if (!loading_)
            ApplyRules();
    });
    connect(ui_->nonStandardConnectionCheck, &QCheckBox::clicked, this, [this](bool checked) {
        MarkChanged();
        // Turning the option on preselects the connection entry for CurrentModem when the combo
        // lists it; otherwise the current selection stays.
        if (checked) {
            const int index = ui_->networkConnectionCombo->findText(Q(ModemConnectionEntry(CurrentModem)));
            if (index >= 0)
                ui_->networkConnectionCombo->setCurrentIndex(index);
        }
        ApplyRules();
    });
    connect(ui_->storageCombo, &QComboBox::activated, this, &ModemPage::MarkChanged);
    connect(ui_->networkConnectionCombo, &QComboBox::activated, this, &ModemPage::MarkChanged);
    for (QLineEdit* edit : {ui_->apnEdit, ui_->apnLoginEdit, ui_->apnPasswordEdit, ui_->proxyEdit})
        connect(edit, &QLineEdit::textEdited, this, &ModemPage::OnMmsFieldEdited);
    connect(ui_->mmsUrlEdit, &QLineEdit::textEdited, this, &ModemPage::MarkChanged);
    connect(ui_->testConnectionButton, &QPushButton::clicked, this, [this] { TestConnection(); });
    connect(ui_->lookupOperatorButton, &QPushButton::clicked, this, &ModemPage::LookupOperatorSettings);
    connect(ui_->changeModemButton, &QPushButton::clicked, this, &ModemPage::ChangeModem);
    loading_ = false;
}

ModemPage::~ModemPage() = default;

void ModemPage::OnInitDialog() {
    Reload();
}

void ModemPage::Reload() {
    loading_ = true;
    ModemSettingsHooks hooks = SettingsHooks();
    // In rendering-only mode, an unset MMS query hook is replaced by a stub that finds nothing;
    // this is done on the copy, so the shared hooks are untouched.
    if (RenderingOnly && !hooks.queryMmsSettings)
        hooks.queryMmsSettings = [](std::string_view, std::string&, std::string&) { return false; };
    const ModemSettings settings = LoadModemSettings(connections_, hooks);
    // SetCurrentModem runs before Show and ApplyRules, so handlers that read CurrentModem, such as
    // the non-standard connection one, see the loaded modem.
    SetCurrentModem(settings.modem);
    Show(settings);
    ApplyRules();
    loading_ = false;
}

void ModemPage::Show(const ModemSettings& s) {
    ui_->modemEdit->setText(Q(s.modem));
    // storage and smsAccess are used directly as indexes: storage into the kStorageEntries order,
    // and smsAccess into the three radios below.
    ui_->storageCombo->setCurrentIndex(static_cast<int>(s.storage));
    QRadioButton* access[] = {ui_->smsAccessDefaultRadio, ui_->smsAccessGsmRadio, ui_->smsAccessGprsRadio};
    access[static_cast<int>(s.smsAccess)]->setChecked(true);
    ui_->receiveSmsCheck->setChecked(s.receiveSms);
    ui_->sendMmsCheck->setChecked(s.sendMms);
    ui_->receiveMmsCheck->setChecked(s.receiveMms);
    ui_->useDefaultMmsCheck->setChecked(s.useDefaultMms);
    ui_->apnEdit->setText(Q(s.apn));
    ui_->apnLoginEdit->setText(Q(s.apnLogin));
    ui_->apnPasswordEdit->setText(Q(s.apnPassword));
    ui_->proxyEdit->setText(Q(s.proxy));
    ui_->mmsUrlEdit->setText(Q(s.url));
    ui_->nonStandardConnectionCheck->setChecked(s.nonStandardConnection);
    // findText gives -1 when the stored connection is not listed, which leaves nothing selected;
    // Gather then reads an empty connection.
    ui_->networkConnectionCombo->setCurrentIndex(ui_->networkConnectionCombo->findText(Q(s.connection)));
}

ModemSettings ModemPage::Gather() const {
    ModemSettings s;
    s.modem = ui_->modemEdit->text().toStdString();
    s.isNetModem = IsNetModemName(s.modem);
    // The radios are checked in the order Gprs, Gsm, Default, so with none checked the result is
    // Default.
    s.smsAccess = ui_->smsAccessGprsRadio->isChecked()  ? SmsAccess::Gprs
                  : ui_->smsAccessGsmRadio->isChecked() ? SmsAccess::Gsm
                                                        : SmsAccess::Default;
    s.receiveSms = ui_->receiveSmsCheck->isChecked();
    // A -1 index (nothing selected) is clamped to 0, the Default entry.
    s.storage = static_cast<SmsStorage>(std::max(0, ui_->storageCombo->currentIndex()));
    s.sendMms = ui_->sendMmsCheck->isChecked();
    s.receiveMms = ui_->receiveMmsCheck->isChecked();
    s.useDefaultMms = ui_->useDefaultMmsCheck->isChecked();
    s.apn = ui_->apnEdit->text().toStdString();
    s.apnLogin = ui_->apnLoginEdit->text().toStdString();
    s.apnPassword = ui_->apnPasswordEdit->text().toStdString();
    s.proxy = ui_->proxyEdit->text().toStdString();
    s.url = ui_->mmsUrlEdit->text().toStdString();
    s.nonStandardConnection = ui_->nonStandardConnectionCheck->isChecked();
    s.connection = ui_->networkConnectionCombo->currentIndex() >= 0
                       ? ui_->networkConnectionCombo->currentText().toStdString()
                       : std::string();
    return s;
}

void ModemPage::ApplyRules() {
    // The states come from the controls as they read now, so this must run after any change that
    // affects them.
    const ModemControlStates c = ComputeControlStates(Gather());
    ui_->storageLabel->setEnabled(c.storageEnabled);
    ui_->storageCombo->setEnabled(c.storageEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->lookupOperatorButton, ui_->apnLabel, ui_->apnEdit, ui_->apnLoginLabel, ui_->apnLoginEdit,
             ui_->apnPasswordLabel, ui_->apnPasswordEdit, ui_->proxyLabel, ui_->proxyEdit, ui_->mmsUrlLabel,
             ui_->mmsUrlEdit, ui_->testConnectionButton})
        w->setEnabled(c.mmsBlockEnabled);
    ui_->receiveMmsCheck->setEnabled(c.receiveMmsEnabled);
    // Disabling also unchecks the box, so Gather never reports receive MMS while the option is
    // unavailable.
    if (!c.receiveMmsEnabled)
        ui_->receiveMmsCheck->setChecked(false);
    ui_->networkConnectionLabel->setEnabled(c.networkConnectionEnabled);
    ui_->networkConnectionCombo->setEnabled(c.networkConnectionEnabled);
    // Some controls, such as storage and the APN fields, get an enabled state above and a
    // visibility here; both apply.
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->smsAccessLabel, ui_->smsAccessDefaultRadio, ui_->smsAccessGsmRadio, ui_->smsAccessGprsRadio,
             ui_->storageLabel, ui_->storageCombo, ui_->apnLabel, ui_->apnEdit, ui_->apnLoginLabel,
             ui_->apnLoginEdit, ui_->apnPasswordLabel, ui_->apnPasswordEdit, ui_->nonStandardConnectionCheck,
             ui_->networkConnectionLabel, ui_->networkConnectionCombo, ui_->testConnectionButton})
        w->setVisible(c.gsmRowsVisible);
    ui_->useDefaultMmsCheck->setVisible(c.useDefaultVisible);
}

// Ignored while loading. Otherwise it sets changed_ (read by OnQuerySiblings), tells the sheet,
// and sets the global ConfigChanged (read by OnQueryCancel and OnApply).
void ModemPage::MarkChanged() {
    if (loading_)
        return;
    changed_ = true;
    if (Sheet())
        Sheet()->Changed(this);
    ConfigChanged = 1;
}

void ModemPage::OnMmsFieldEdited() {
    if (loading_)
        return;
    // Editing the APN, login, password or proxy invalidates an earlier test, so AskToTestFirst
    // asks again.
    MmsSettingsTested = false;
    MarkChanged();
}

void ModemPage::OnSetActive() {
    // The page reloads on every activation, whatever the sheet kind, so the controls show the
    // stored settings again.
    if (Sheet() && Sheet()->Kind() == ui::SheetKind::Wizard)
        Sheet()->SetWizardButtons(ui::kWizardBack | ui::kWizardNext);
    Reload();
}

bool ModemPage::TestConnection() {
    // The hooks are copied and their owner set to this page. Unset wait-window hooks default to a
    // wait cursor plus a "Test in Progress" window; window and cursor are captured by reference so
    // the close hook undoes what the open hook did.
    ConnectionTestHooks hooks = TestHooks();
    hooks.owner = this;
    QPointer<ui::WaitWindow> window;
    int cursor = 0;
    if (!hooks.openWaitWindow)
        hooks.openWaitWindow = [&] {
            cursor = BeginWaitCursor();
            window = ui::OpenWaitWindow(this, QStringLiteral("Test in Progress"));
        };
    if (!hooks.closeWaitWindow)
        hooks.closeWaitWindow = [&] {
            ui::CloseWaitWindow(window);
            EndWaitCursor(cursor);
        };
    const ConnectionTestResult result = RunConnectionTest(Gather(), hooks);
    switch (result.missing) {
    case ConnectionTestField::Url:
        ui_->mmsUrlEdit->setFocus();
        break;
    case ConnectionTestField::Proxy:
        ui_->proxyEdit->setFocus();
        break;
    case ConnectionTestField::Modem:
        ui_->changeModemButton->setFocus();
        // The zero-delay timer defers the wizard question until control is back in the event loop.
        QTimer::singleShot(0, this, &ModemPage::ChangeModem);
        break;
    case ConnectionTestField::None:
        break;
    }
    return result.passed;
}

void ModemPage::LookupOperatorSettings() {
    OperatorSettings chosen;
    bool picked = false;
    if (ChooserHook()) {
        // When set, the hook takes the place of the operator chooser dialog.
        picked = ChooserHook()(this, chosen);
    } else {
        // ChooseOperatorSettings fills these buffers of kOperatorFieldSize; they become an
        // OperatorSettings only when a choice was made.
        char apn[kOperatorFieldSize], login[kOperatorFieldSize], password[kOperatorFieldSize],
            proxy[kOperatorFieldSize], url[kOperatorFieldSize];
        picked = ChooseOperatorSettings(this, apn, login, password, proxy, url) != 0;
        if (picked)
            chosen = {apn, login, password, proxy, url};
    }
    if (!picked)
        return;
    ModemSettings s = Gather();
    // The choice is merged into the gathered settings, and only the five MMS fields are written
    // back, with loading_ held around the writes. One MarkChanged then records the change; unlike
    // typing, this path leaves MmsSettingsTested as it was.
    TakeOperatorSettings(s, chosen);
    loading_ = true;
    ui_->apnEdit->setText(Q(s.apn));
    ui_->apnLoginEdit->setText(Q(s.apnLogin));
    ui_->apnPasswordEdit->setText(Q(s.apnPassword));
    ui_->proxyEdit->setText(Q(s.proxy));
    ui_->mmsUrlEdit->setText(Q(s.url));
    loading_ = false;
    MarkChanged();
}

void ModemPage::ChangeModem() {
    MessageBoxRequest box;
    box.text = "Start the installation wizard to select a different modem?";
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    box.owner = this;
    // Nothing happens unless the user answers Yes and the page sits in a sheet.
    if (ShowMessageBox(box) != MessageAnswer::Yes || !Sheet())
        return;
    if (Sheet()->Kind() == ui::SheetKind::Wizard) {
        // In the wizard, Back returns to the modem choice; in a plain sheet, RerunWizard is set
        // before OK is pressed.
        Sheet()->PressButton(ui::SheetButton::Back);
    } else {
        RerunWizard = 1;
        Sheet()->PressButton(ui::SheetButton::Ok);
    }
}

void ModemPage::AskForModem() {
    ShowErrorBox(this, "Please select a modem");
    ui_->changeModemButton->setFocus();
    QTimer::singleShot(0, this, &ModemPage::ChangeModem);
}

bool ModemPage::AskToTestFirst() {
    const ModemSettings s = Gather();
    // No question is asked for a network modem, when MMS is not sent, or when the settings were
    // already tested.
    if (s.isNetModem || !s.sendMms || MmsSettingsTested)
        return true;
    MessageBoxRequest box;
    box.text =
        "MMS configuration settings have not been tested.\r\n\r\nDo you wish to test these settings before "
        "saving configuration changes?";
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNoCancel;
    box.owner = this;
    switch (ShowMessageBox(box)) {
    case MessageAnswer::Cancel:
        return false;
    // Yes runs the test, but true is returned whatever its outcome; No counts as tested, so the
    // question is not repeated.
    case MessageAnswer::Yes:
        TestConnection();
        return true;
    default:
        MmsSettingsTested = true;
        return true;
    }
}

bool ModemPage::OnKillActive() {
    // In the wizard Next checks and tests for itself, and Back (to choose a modem) must never be
    // held up by a missing modem or untested settings.
    if (Sheet() && Sheet()->Kind() == ui::SheetKind::Wizard)
        return true;
    // Outside the wizard, the page cannot be left without a modem; AskForModem then offers the
    // wizard.
    if (ui_->modemEdit->text().isEmpty()) {
        AskForModem();
        return false;
    }
    return AskToTestFirst();
}

bool ModemPage::Save() {
    // The error names the refused field when SaveModemSettings reports one, and otherwise the file
    // it could not write.
    const SaveResult result = SaveModemSettings(Gather(), SettingsHooks());
    if (!result.ok) {
        ShowErrorBox(this, !result.refusedField.empty() ? RefusedFieldMessage(result.refusedField)
                                                        : "Unable to write " + result.failedFile);
        return false;
    }
    // After a successful save, CurrentModem follows the saved name and the page counts as
    // unchanged.
    SetCurrentModem(ui_->modemEdit->text().toStdString());
    changed_ = false;
    if (Sheet())
        Sheet()->Unchanged(this);
    return true;
}

bool ModemPage::OnApply() {
    // ConfigChanged is cleared before the test question, so it stays cleared even when Cancel
    // keeps the page open.
    if (ConfigChanged)
        ConfigChanged = 0;
    if (!AskToTestFirst())
        return false;
    return Save();
}

// Checks run in order: modem, MMS URL, then a fresh connection test when MMS is sent through a
// modem that is not a network modem. Any failure keeps the wizard on this page.
ui::WizardMove ModemPage::OnWizardNext() {
    if (ui_->modemEdit->text().isEmpty()) {
        AskForModem();
        return ui::WizardMove::Refuse();
    }
    if (ui_->mmsUrlEdit->text().isEmpty()) {
        ShowErrorBox(this, "MMS Server URL is Required!");
        ui_->mmsUrlEdit->setFocus();
        return ui::WizardMove::Refuse();
    }
    const ModemSettings s = Gather();
    if (s.sendMms && !s.isNetModem) {
        // Reset before the test, so an earlier test does not count.
        MmsSettingsTested = false;
        if (!TestConnection())
            return ui::WizardMove::Refuse();
    }
    ConfigChanged = 0;
    return Save() ? ui::WizardMove::Allow() : ui::WizardMove::Refuse();
}

bool ModemPage::OnQueryCancel() {
    // The confirmation depends only on the global ConfigChanged, not on this page's changed_.
    return ConfirmCancelWithoutSaving(ConfigChanged != 0);
}

long ModemPage::OnQuerySiblings(long wParam, long lParam) {
    // The sheet's unsaved-changes query gets 1 while this page has unsaved edits; every other
    // query goes to the base page.
    if (wParam == ui::kQueryUnsavedChanges && changed_)
        return 1;
    return ui::SheetPage::OnQuerySiblings(wParam, lParam);
}

} // namespace tarv
