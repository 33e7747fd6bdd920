/*
 * A Qt dialog that edits the list of authorised e-mail senders. The list is loaded once into
 * senders_ when the dialog is built. Add and Remove change it through helpers that return the row
 * to select, and ShowList rebuilds the list widget from senders_ after each change. Only OK writes
 * the list; Cancel rejects without saving.
 */
#include "messaging/pages/AuthorisedSendersDialog.h"

#include "messaging/EmailSettings.h"
#include "platform/ui/ProgramIcon.h"
#include "ui_AUTHEMAILSMS_DIALOG.h"

namespace tarv {

AuthorisedSendersDialog::AuthorisedSendersDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::AUTHEMAILSMS_DIALOG>()) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    connect(ui_->addButton, &QPushButton::clicked, this, &AuthorisedSendersDialog::OnAdd);
    connect(ui_->removeButton, &QPushButton::clicked, this, &AuthorisedSendersDialog::OnRemove);
    connect(ui_->okButton, &QPushButton::clicked, this, &AuthorisedSendersDialog::OnOk);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    senders_ = LoadAuthorisedSenders();
    // Row -1 leaves no entry selected.
    ShowList(-1);
}

AuthorisedSendersDialog::~AuthorisedSendersDialog() = default;

void AuthorisedSendersDialog::ShowList(int selected) {
    ui_->sendersList->clear();
    for (const std::string& sender : senders_)
        ui_->sendersList->addItem(QString::fromStdString(sender));
    ui_->sendersList->setCurrentRow(selected);
}

void AuthorisedSendersDialog::OnAdd() {
    const std::string entry = ui_->senderEdit->text().toStdString();
    if (entry.empty())
        return;
    // The helper's return value is the row to select, and it is passed on to ShowList.
    ShowList(AddAuthorisedSender(senders_, entry));
    ui_->senderEdit->clear();
}

void AuthorisedSendersDialog::OnRemove() {
    const int row = ui_->sendersList->currentRow();
    // With no row selected, Remove does nothing.
    if (row < 0)
        return;
    ShowList(RemoveAuthorisedSender(senders_, row));
}

void AuthorisedSendersDialog::OnOk() {
    // A sender typed but not added yet is added first; the operator sees it in the list.
    if (!ui_->senderEdit->text().isEmpty()) {
        // The dialog stays open after this add, so a second OK saves the list.
        OnAdd();
        return;
    }
    SaveAuthorisedSenders(senders_);
    done(1);
}

int RunAuthorisedSendersDialog(QWidget* parent) {
    AuthorisedSendersDialog dialog(parent);
    return dialog.exec();
}

} // namespace tarv
