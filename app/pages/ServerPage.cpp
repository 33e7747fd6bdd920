/*
 * Runs the server page. OnInitDialog loads the stored port settings into the form. Edits mark the
 * sheet changed and set the shared ConfigChanged flag, and OnApply or wizard Next saves them and
 * clears it. A one-second timer, started only by OnInitDialog, keeps the status text and the
 * single service button in step with the services. The loading_ flag mutes change handling while
 * OnInitDialog fills the edits. ConfigChanged decides whether the service button offers to save
 * first and whether Cancel asks for confirmation.
 */
#include "app/pages/ServerPage.h"

#include "app/pages/ServerSettings.h"
#include "platform/WaitCursor.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"
#include "status/pages/SetTextIfChanged.h"
#include "ui_DIALOG_SERVER.h"

#include <QTimer>

namespace tarv {

ServerPage::ServerPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_SERVER>()) {
    ui_->setupUi(this);
    timer_ = new QTimer(this);
    timer_->setInterval(kServerStatusRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ServerPage::RefreshStatus);
    // textChanged also fires on setText from code, which is why OnEdited checks loading_.
    for (QLineEdit* edit : {ui_->webPortEdit, ui_->smppPortEdit, ui_->mm7PortEdit})
        connect(edit, &QLineEdit::textChanged, this, &ServerPage::OnEdited);
    // clicked comes only from the user, so setChecked in OnInitDialog does not trigger it.
    for (QCheckBox* box : {ui_->smppEnableCheck, ui_->mm7EnableCheck})
        connect(box, &QCheckBox::clicked, this, &ServerPage::OnEnableClicked);
    connect(ui_->serviceButton, &QPushButton::clicked, this, &ServerPage::OnServiceButton);
}

ServerPage::~ServerPage() = default;

void ServerPage::OnInitDialog() {
    // Set before any setText, otherwise loading would mark the page changed and set ConfigChanged.
    loading_ = true;
    ServerSettings settings = LoadServerSettings();
    ui_->webPortEdit->setText(QString::fromStdString(settings.webPort));
    ui_->smppEnableCheck->setChecked(settings.smppEnabled);
    ui_->smppPortEdit->setText(QString::fromStdString(settings.smppPort));
    ui_->mm7EnableCheck->setChecked(settings.mm7Enabled);
    ui_->mm7PortEdit->setText(QString::fromStdString(settings.mm7Port));
    // setChecked does not emit clicked, so the port edits' enabled state has to be set here by
    // hand.
    EnablePortEdits();
    loading_ = false;
    // The immediate refresh fills the status at once instead of after the first one-second tick.
    timer_->start();
    RefreshStatus();
}

void ServerPage::EnablePortEdits() {
    bool smpp = ui_->smppEnableCheck->isChecked();
    ui_->smppPortEdit->setEnabled(smpp);
    ui_->smppPortLabel->setEnabled(smpp);
    bool mm7 = ui_->mm7EnableCheck->isChecked();
    ui_->mm7PortEdit->setEnabled(mm7);
    ui_->mm7PortLabel->setEnabled(mm7);
}

void ServerPage::OnEdited() {
    if (loading_)
        return;
    // The page may have no sheet, and ConfigChanged is still set then.
    if (Sheet())
        Sheet()->Changed(this);
    ConfigChanged = 1;
}

void ServerPage::OnEnableClicked() {
    OnEdited();
    EnablePortEdits();
}

void ServerPage::RefreshStatus() {
    // Either service running counts as active. For example, with both installed and neither
    // running the button reads "Start Service"; with the MMSC service not installed it reads
    // "Install Service".
    bool active = IsSmsServiceActive() || IsMmscServiceActive();
    SetTextIfChanged(ui_->serverStatus, active ? "Active" : "Not Active");
    const char* button = active                                                ? "Stop Service"
                         : IsSmsServiceInstalled() && IsMmscServiceInstalled() ? "Start Service"
                                                                               : "Install Service";
    SetTextIfChanged(ui_->serviceButton, button);
}

void ServerPage::OnServiceButton() {
    // Reads the services' state again at the click, because the button's label can be up to one
    // tick old.
    if (IsSmsServiceActive() || IsMmscServiceActive()) {
        ScopedWaitCursor wait;
        StopServices(ServiceMode::Interactive);
    } else {
        // A refused save cancels the action; a successful one ran this page's OnApply, which
        // cleared ConfigChanged.
        if (!OfferToSaveChanges(ConfigChanged != 0))
            return;
        // Installing also starts the services, so "Start Service" and "Install Service" are one.
        ScopedWaitCursor wait;
        InstallServices(ServiceMode::Interactive);
    }
    // Updates the label straight away rather than at the next tick.
    RefreshStatus();
}

void ServerPage::Save() {
    ServerSettings settings;
    settings.webPort = ui_->webPortEdit->text().toStdString();
    settings.smppEnabled = ui_->smppEnableCheck->isChecked();
    settings.smppPort = ui_->smppPortEdit->text().toStdString();
    settings.mm7Enabled = ui_->mm7EnableCheck->isChecked();
    // The text of a disabled port edit is still passed on, but SaveOptional drops it when its box
    // is clear.
    settings.mm7Port = ui_->mm7PortEdit->text().toStdString();
    SaveServerSettings(settings);
}

void ServerPage::OnSetActive() {
    if (Sheet())
        Sheet()->SetWizardButtons(ui::kWizardBack | ui::kWizardNext);
}

bool ServerPage::OnApply() {
    Save();
    ConfigChanged = 0;
    return true;
}

ui::WizardMove ServerPage::OnWizardNext() {
    // Next saves as Apply does, so the settings count as saved for the rest of the wizard.
    OnApply();
    ScopedWaitCursor wait;
    InstallServices(ServiceMode::Interactive);
    return ui::WizardMove::Allow();
}

bool ServerPage::OnQueryCancel() {
    // Passes only whether unsaved edits exist; the helper decides whether to ask the user.
    return ConfirmCancelWithoutSaving(ConfigChanged != 0);
}

} // namespace tarv
