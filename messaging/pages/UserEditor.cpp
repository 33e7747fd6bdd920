/*
 * Runs the modal account editor. The constructor fills the form from LoadUserEditor's fields for
 * the given record and wires the boxes that enable dependent controls. accept reads the form back
 * into UserEditorFields and lets CheckUserEditor refuse it; only a passing check builds the new
 * record, saves the side stores and overwrites the caller's record. The dialog holds a reference
 * to that record, so the record must outlive it. UserEditor wraps one modal run as 1 or 0, and
 * MakeSampleUserEditor builds an unshown editor over a static copy of the file's first account.
 */
#include "messaging/pages/UserEditor.h"

#include "messaging/UserAccounts.h"
#include "platform/MessageBox.h"
#include "ui_DIALOG_USERINFO.h"

namespace tarv {
namespace {

// Returns the edit's text as UTF-8 bytes; Shown is the inverse used when filling the form.
std::string Text(const QLineEdit* edit) {
    return edit->text().toUtf8().toStdString();
}

// The explicit size makes the whole string convert, even one holding a zero byte.
QString Shown(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

UserEditorDialog::UserEditorDialog(QWidget* owner, UserRecord& record, UserFileHandle handle)
    : QDialog(owner), ui_(std::make_unique<Ui::DIALOG_USERINFO>()), record_(record), handle_(handle) {
    ui_->setupUi(this);
    // The menu entries must exist before the current index is set from f.webMenuPosition below.
    for (const char* entry : kWebMenuEntries)
        ui_->webMenuList->addItem(QString::fromUtf8(entry));

    UserEditorOpening opening = LoadUserEditor(record);
    const UserEditorFields& f = opening.fields;
    // The name on opening is kept for the check in accept, which compares the edited name against
    // it.
    openedName_ = f.userName;
    ui_->userNameEdit->setText(Shown(f.userName));
    ui_->passwordEdit->setText(Shown(f.password));
    ui_->fullNameEdit->setText(Shown(f.fullName));
    ui_->webLoginCheck->setChecked(f.webLogin);
    ui_->smppCheck->setChecked(f.smppLogin);
    ui_->acceptReceivedCheck->setChecked(f.acceptReceived);
    ui_->mm7Check->setChecked(f.mm7Login);
    ui_->recipientsEdit->setText(Shown(f.recipients));
    // The recipient controls take their opening state from opening.recipientsEnabled; unlike the
    // web-login controls, UpdateRecipientControls is not run here.
    ui_->recipientsLabel->setEnabled(opening.recipientsEnabled);
    ui_->recipientsEdit->setEnabled(opening.recipientsEnabled);
    ui_->allowedIpEdit->setText(Shown(f.allowedIp));
    ui_->webMenuList->setCurrentIndex(f.webMenuPosition);
    ui_->adminCheck->setChecked(f.adminAccess);
    // Runs before the connections exist, so loading triggers no handler; clicked also fires only
    // on user action, never on the setChecked calls above.
    UpdateWebLoginControls();

    connect(ui_->webLoginCheck, &QCheckBox::clicked, this, &UserEditorDialog::UpdateWebLoginControls);
    // Both boxes recompute the recipient controls, but their state depends only on the
    // accept-received box.
    connect(ui_->smppCheck, &QCheckBox::clicked, this, &UserEditorDialog::UpdateRecipientControls);
    connect(ui_->acceptReceivedCheck, &QCheckBox::clicked, this, &UserEditorDialog::UpdateRecipientControls);
    // OK goes through the overridden accept, so a refused field keeps the dialog open.
    connect(ui_->okButton, &QPushButton::clicked, this, &UserEditorDialog::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &UserEditorDialog::reject);
}

UserEditorDialog::~UserEditorDialog() = default;

void UserEditorDialog::UpdateWebLoginControls() {
    bool on = ui_->webLoginCheck->isChecked();
    ui_->webMenuLabel->setEnabled(on);
    ui_->webMenuList->setEnabled(on);
    ui_->adminCheck->setEnabled(on);
}

void UserEditorDialog::UpdateRecipientControls() {
    bool on = ui_->acceptReceivedCheck->isChecked();
    ui_->recipientsLabel->setEnabled(on);
    ui_->recipientsEdit->setEnabled(on);
}

// Disabled controls are read too, so fields of a switched-off option still reach the check and the
// record.
void UserEditorDialog::accept() {
    UserEditorFields f;
    f.userName = Text(ui_->userNameEdit);
    f.password = Text(ui_->passwordEdit);
    f.fullName = Text(ui_->fullNameEdit);
    f.webLogin = ui_->webLoginCheck->isChecked();
    f.webMenuPosition = ui_->webMenuList->currentIndex();
    f.adminAccess = ui_->adminCheck->isChecked();
    f.smppLogin = ui_->smppCheck->isChecked();
    f.acceptReceived = ui_->acceptReceivedCheck->isChecked();
    f.recipients = Text(ui_->recipientsEdit);
    f.mm7Login = ui_->mm7Check->isChecked();
    f.allowedIp = Text(ui_->allowedIpEdit);

    UserEditorCheck check = CheckUserEditor(f, openedName_, handle_);
    // A non-empty message means refusal: focus goes to the named field (the user name for any
    // other value), and returning without QDialog::accept keeps the edits in place.
    if (!check.message.empty()) {
        ShowErrorBox(this, check.message);
        QLineEdit* focus = ui_->userNameEdit;
        if (check.field == UserEditorField::Password)
            focus = ui_->passwordEdit;
        else if (check.field == UserEditorField::FullName)
            focus = ui_->fullNameEdit;
        else if (check.field == UserEditorField::AllowedIp)
            focus = ui_->allowedIpEdit;
        focus->setFocus();
        return;
    }
    // record_ is overwritten only after the check passes and the side stores are saved, so Cancel
    // or a refusal leaves the caller's record unchanged.
    UserRecord edited = BuildUserRecord(f);
    SaveUserSideStores(f);
    record_ = edited;
    QDialog::accept();
}

UserEditorDialog* MakeSampleUserEditor() {
    // The editor keeps a reference to its record, which must outlive it.
    static UserRecord sample;
    // Resetting first gives an empty record when the file cannot be opened or has no account 0.
    sample = UserRecord{};
    UserFileHandle file = nullptr;
    if (SMSOpenUserFile(&file, kUserFileRead)) {
        SMSGetUserRecord(file, 0, &sample);
        SMSCloseUserFile(file);
    }
    // No handle is passed for the name check. With no parent, the caller owns and must delete the
    // dialog.
    return new UserEditorDialog(nullptr, sample, nullptr);
}

int UserEditor(QWidget* owner, UserRecord& record, UserFileHandle handle) {
    UserEditorDialog editor(owner, record, handle);
    // 1 only when exec returns Accepted, which happens only through a passing accept.
    return editor.exec() == QDialog::Accepted ? 1 : 0;
}

} // namespace tarv
