/*
 * Edits the settings of one mailbox kind in a modal dialog. The constructor loads the settings and
 * keeps the current address in oldAddress_ for the later save. OK works in a fixed order: required
 * fields, the address check, the incoming login test, the SMTP login test, then the save. The
 * first failure leaves the dialog open with focus on the field concerned. Clicking a server type
 * or the TLS box overwrites port fields with defaults. Remove asks for confirmation and removes
 * the kind's settings; both saving and removing close the dialog with result 1.
 */
#include "messaging/pages/MailboxDialog.h"

#include "config/Values.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"
#include "platform/ui/ProgramIcon.h"
#include "ui_EDIT_MAILBOX.h"

namespace tarv {
namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Overload for reading a line edit; the std::string overload above builds a QString for display.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

MailboxDialog::MailboxDialog(MailboxKind kind, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::EDIT_MAILBOX>()), kind_(kind) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    connect(ui_->okButton, &QPushButton::clicked, this, &MailboxDialog::OnOk);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->removeButton, &QPushButton::clicked, this, &MailboxDialog::OnRemove);
    connect(ui_->imapRadio, &QRadioButton::clicked, this, &MailboxDialog::OnServerTypeClicked);
    connect(ui_->pop3Radio, &QRadioButton::clicked, this, &MailboxDialog::OnServerTypeClicked);
    connect(ui_->useTlsCheck, &QCheckBox::clicked, this, &MailboxDialog::OnTlsClicked);

    // Read before any edit and passed to SaveMailboxSettings, so the save knows which address the
    // mailbox had when the dialog opened.
    oldAddress_ = MailboxAddress(kind_);
    const MailboxSettings settings = LoadMailboxSettings(kind_);
    ui_->addressEdit->setText(Text(settings.address));
    ui_->fullNameEdit->setText(Text(settings.fullName));
    ui_->userEdit->setText(Text(settings.user));
    ui_->passwordEdit->setText(Text(settings.password));
    (settings.server == IncomingMailServer::Imap ? ui_->imapRadio : ui_->pop3Radio)->setChecked(true);
    ui_->useTlsCheck->setChecked(settings.useTls);
    ui_->incomingHostEdit->setText(Text(settings.incomingHost));
    ui_->incomingPortEdit->setText(Text(settings.incomingPort));
    ui_->smtpHostEdit->setText(Text(settings.smtpHost));
    ui_->smtpPortEdit->setText(Text(settings.smtpPort));
    ui_->pollIntervalEdit->setText(Text(settings.pollInterval));
}

MailboxDialog::~MailboxDialog() = default;

IncomingMailServer MailboxDialog::ChosenServer() const {
    // If neither radio is checked, this answers Imap.
    return ui_->pop3Radio->isChecked() ? IncomingMailServer::Pop3 : IncomingMailServer::Imap;
}

void MailboxDialog::OnServerTypeClicked() {
    const bool tls = ui_->useTlsCheck->isChecked();
    // A server-type click changes only the incoming port, overwriting any port typed by hand.
    ui_->incomingPortEdit->setText(Text(FormatUnsigned(DefaultIncomingPort(ChosenServer(), tls))));
}

void MailboxDialog::OnTlsClicked() {
    const bool tls = ui_->useTlsCheck->isChecked();
    // TLS affects both ports, so both are reset to the defaults for the new TLS state.
    ui_->smtpPortEdit->setText(Text(FormatUnsigned(DefaultSmtpPort(tls))));
    ui_->incomingPortEdit->setText(Text(FormatUnsigned(DefaultIncomingPort(ChosenServer(), tls))));
}

void MailboxDialog::Refuse(QLineEdit* field, const std::string& text) {
    ShowErrorBox(this, text);
    field->setFocus();
}

bool MailboxDialog::Require(QLineEdit* field) {
    // Only emptiness is tested; a field holding only spaces counts as filled.
    if (!field->text().isEmpty())
        return true;
    Refuse(field, "Field is required!");
    return false;
}

MailboxSettings MailboxDialog::Settings() const {
    MailboxSettings settings;
    settings.address = Text(ui_->addressEdit);
    settings.fullName = Text(ui_->fullNameEdit);
    settings.user = Text(ui_->userEdit);
    settings.password = Text(ui_->passwordEdit);
    settings.server = ChosenServer();
    settings.useTls = ui_->useTlsCheck->isChecked();
    settings.incomingHost = Text(ui_->incomingHostEdit);
    settings.incomingPort = Text(ui_->incomingPortEdit);
    settings.smtpHost = Text(ui_->smtpHostEdit);
    settings.smtpPort = Text(ui_->smtpPortEdit);
    settings.pollInterval = Text(ui_->pollIntervalEdit);
    return settings;
}

void MailboxDialog::OnOk() {
    // Checked in this order and the first empty one stops OK; the address, full name and ports are
    // not required here.
    for (QLineEdit* field : {ui_->userEdit, ui_->passwordEdit, ui_->incomingHostEdit, ui_->smtpHostEdit}) {
        if (!Require(field))
            return;
    }
    const MailboxSettings settings = Settings();
    // Refused before the servers are bothered: such an address could not be stored.
    const std::string problem = MailboxAddressProblem(StoredMailboxAddress(settings.address));
    if (!problem.empty()) {
        Refuse(ui_->addressEdit, problem);
        return;
    }
    const std::string incoming = MailServerText(settings.incomingHost, settings.incomingPort);
    bool loggedIn;
    {
        // Each test runs under its own wait cursor, which is restored when its block ends, before
        // focus moves.
        ScopedWaitCursor wait;
        loggedIn = settings.server == IncomingMailServer::Imap
                       ? TestImapLogin(this, incoming, settings.useTls, settings.user, settings.password,
                                       environment_)
                       : TestPop3Login(this, incoming, settings.useTls, settings.user, settings.password,
                                       environment_);
    }
    // No message is shown here on failure; only the focus moves to the incoming host.
    if (!loggedIn) {
        ui_->incomingHostEdit->setFocus();
        return;
    }
    {
        ScopedWaitCursor wait;
        // The SMTP test runs only after the incoming test passed, with the same user, password and
        // TLS choice.
        loggedIn = TestSmtpLogin(this, MailServerText(settings.smtpHost, settings.smtpPort), settings.useTls,
                                 settings.user, settings.password, environment_);
    }
    if (!loggedIn) {
        ui_->smtpHostEdit->setFocus();
        return;
    }
    SaveMailboxSettings(kind_, oldAddress_, settings);
    // Result 1 is what exec and RunMailboxDialog return for a save.
    done(1);
}

void MailboxDialog::OnRemove() {
    MessageBoxRequest request;
    request.text = "All Mailbox Settings will be removed.\r\n\r\nAre you sure?";
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNoCancel;
    request.owner = this;
    // Only Yes removes the settings; No and Cancel both leave them in place.
    if (ShowMessageBox(request) != MessageAnswer::Yes)
        return;
    RemoveMailboxSettings(kind_);
    done(1);
}

int RunMailboxDialog(QWidget* parent, MailboxKind kind) {
    MailboxDialog dialog(kind, parent);
    // Returns 1 after done(1) from save or remove, and 0 after reject.
    return dialog.exec();
}

} // namespace tarv
