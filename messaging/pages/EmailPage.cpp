/*
 * Shows the e-mail options in a settings-sheet page, tracks edits, and writes the options back on
 * Apply. The constructor wires control signals to MarkChanged. MarkChanged does nothing until
 * OnInitDialog sets initialised_, so filling the controls from the stored options does not count
 * as an edit. An edit sets changed_ and the ConfigChanged flag, which ReceivePage also sets and
 * clears, and tells the sheet. OnApply saves the options and clears both flags. The two buttons
 * open the SMS mailbox and authorised-senders dialogs modally.
 */
#include "messaging/pages/EmailPage.h"

#include "messaging/EmailSettings.h"
#include "messaging/pages/AuthorisedSendersDialog.h"
#include "messaging/pages/MailboxDialog.h"
#include "platform/ui/SheetState.h"
#include "ui_DIALOG_EMAIL.h"

#include <algorithm>

namespace tarv {

EmailPage::EmailPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_EMAIL>()) {
    ui_->setupUi(this);
    // Typing into the template field does not count as a change; choosing from the list does.
    ui_->templateCombo->setInsertPolicy(QComboBox::NoInsert);
    // textChanged also fires when OnInitDialog calls setText, which is why MarkChanged waits for
    // initialised_.
    connect(ui_->smsPerEmailEdit, &QLineEdit::textChanged, this, &EmailPage::MarkChanged);
    // Each of these boxes marks a change and also re-evaluates whether the receipt box may be
    // used.
    for (QCheckBox* box :
         {ui_->useMmsCheck, ui_->forceMmsCheck, ui_->trackSenderCheck, ui_->receiptRequestedCheck})
        connect(box, &QCheckBox::clicked, this, &EmailPage::OnCheckClicked);
    // activated fires only when the user picks an entry, not when OnInitDialog sets the edit text.
    connect(ui_->templateCombo, &QComboBox::activated, this, &EmailPage::MarkChanged);
    connect(ui_->smsMailboxButton, &QPushButton::clicked, this, &EmailPage::OnSmsMailbox);
    connect(ui_->authorisedSendersButton, &QPushButton::clicked, this, &EmailPage::OnAuthorisedSenders);
}

EmailPage::~EmailPage() = default;

void EmailPage::OnInitDialog() {
    // The MMS mailbox is not offered on this page.
    ui_->mmsMailboxButton->hide();
    ui_->mmsMailboxLabel->hide();
    // The list is sorted, as the templates are listed.
    std::vector<QString> templates;
    for (const char* text : kSmsEmailTemplates)
        templates.push_back(QString::fromLatin1(text));
    // Case-insensitive ordering: "apple" sorts before "Banana", where a plain QString comparison
    // would put the uppercase "B" first.
    std::sort(templates.begin(), templates.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& text : templates)
        ui_->templateCombo->addItem(text);
    ShowMailboxLabel();

    // The options are loaded after the list is filled, so setEditText can show a stored template
    // whether or not it is one of the listed entries.
    const EmailOptions options = LoadEmailOptions();
    ui_->smsPerEmailEdit->setText(QString::fromStdString(options.smsPerEmail));
    ui_->useMmsCheck->setChecked(options.useMms);
    ui_->forceMmsCheck->setChecked(options.forceMms);
    ui_->trackSenderCheck->setChecked(options.trackSender);
    ui_->receiptRequestedCheck->setChecked(options.receiptRequested);
    ui_->templateCombo->setEditText(QString::fromStdString(options.smsTemplate));
    // Sets the receipt box's enabled state to match the loaded tracking option before the page is
    // first shown.
    FollowReplyRouting();
    initialised_ = true;
}

void EmailPage::ShowMailboxLabel() {
    ui_->smsMailboxLabel->setText(QString::fromStdString(MailboxLabelText(MailboxKind::Sms)));
}

void EmailPage::FollowReplyRouting() {
    // While sender tracking is unticked, the receipt box is disabled but keeps its checked state,
    // and OnApply saves that state unchanged.
    ui_->receiptRequestedCheck->setEnabled(ui_->trackSenderCheck->isChecked());
}

void EmailPage::MarkChanged() {
    if (!initialised_)
        return;
    changed_ = true;
    ConfigChanged = 1;
    // Without a sheet, only the two flags record the change.
    if (Sheet())
        Sheet()->Changed(this);
}

void EmailPage::OnCheckClicked() {
    MarkChanged();
    FollowReplyRouting();
}

void EmailPage::OnSmsMailbox() {
    // The dialog's result is ignored and the label is re-read in every case, so a save or a
    // removal shows at once.
    RunMailboxDialog(this, MailboxKind::Sms);
    ShowMailboxLabel();
}

void EmailPage::OnAuthorisedSenders() {
    RunAuthorisedSendersDialog(this);
}

bool EmailPage::OnApply() {
    EmailOptions options;
    options.smsPerEmail = ui_->smsPerEmailEdit->text().toStdString();
    options.useMms = ui_->useMmsCheck->isChecked();
    options.forceMms = ui_->forceMmsCheck->isChecked();
    options.trackSender = ui_->trackSenderCheck->isChecked();
    options.receiptRequested = ui_->receiptRequestedCheck->isChecked();
    // currentText returns the edit text, so a template typed by hand is saved as typed even if it
    // is not in the list.
    options.smsTemplate = ui_->templateCombo->currentText().toStdString();
    SaveEmailOptions(options);
    changed_ = false;
    ConfigChanged = 0;
    return true;
}

bool EmailPage::OnQueryCancel() {
    // Unsaved state counts if this page, the ConfigChanged flag, or any sibling page answering
    // OnQuerySiblings reports changes.
    return ConfirmCancelWithoutSaving(changed_ || ConfigChanged != 0 || SiblingsHoldUnsavedChanges());
}

long EmailPage::OnQuerySiblings(long wParam, long) {
    // Answers only the unsaved-changes query; every other query gets 0, and lParam is unused.
    return wParam == ui::kQueryUnsavedChanges && changed_ ? 1 : 0;
}

} // namespace tarv
