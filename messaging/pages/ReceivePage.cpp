/*
 * Sets in a settings-sheet page how received SMS and MMS are handled, and manages the 2-way
 * keyword table. OnInitDialog fills the user and charset lists, shows the loaded settings through
 * Show and lists the keywords, with loading_ set so none of this counts as a change. Current reads
 * the controls back into a ReceiveSettings; ApplyEnabling, OnKillActive and OnApply all work from
 * it, so enabling, the leave check and the save see the same state. The keyword buttons run the
 * editor, update the table, rebuild the list and reselect by identifier. Static setters can
 * replace the viewer opener and the editor runner; when they are unset, the queue viewer and
 * RunKeywordEditor are used.
 */
#include "messaging/pages/ReceivePage.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "messaging/KeywordTable.h"
#include "messaging/pages/KeywordEditor.h"
#include "messaging/pages/Mm7Dialog.h"
#include "platform/MessageBox.h"
#include "platform/ui/SheetState.h"
#include "queues/pages/QueueViewer.h"
#include "ui_DIALOG_RECV.h"

#include <QListWidget>

#include <algorithm>

namespace tarv {
namespace {

// Replacements shared by every page, kept in a function-local static; an empty member means the
// default is used.
struct Hooks {
    ReceivePage::ReceivedViewerOpener viewerOpener;
    ReceivePage::KeywordEditorRunner editorRunner;
};

Hooks& State() {
    static Hooks hooks;
    return hooks;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The list's lines start with the identifier followed by a TAB (or end after it).
std::string IdentifierOfLine(const QString& line) {
    // section returns the text before the first TAB, or the whole line when there is none:
    // "help\tSend help" gives "help".
    return line.section('\t', 0, 0).toStdString();
}

} // namespace

void ReceivePage::SetReceivedViewerOpener(ReceivedViewerOpener opener) {
    State().viewerOpener = std::move(opener);
}

void ReceivePage::SetKeywordEditorRunner(KeywordEditorRunner runner) {
    State().editorRunner = std::move(runner);
}

ReceivePage::ReceivePage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_RECV>()) {
    ui_->setupUi(this);
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(ui_->processSmsCheck),
          static_cast<QAbstractButton*>(ui_->processMmsCheck),
          static_cast<QAbstractButton*>(ui_->routeLocalRadio),
          static_cast<QAbstractButton*>(ui_->commandProcessorRadio),
          static_cast<QAbstractButton*>(ui_->mmsInRadio), static_cast<QAbstractButton*>(ui_->twoWayMmsRadio),
          static_cast<QAbstractButton*>(ui_->mm7Radio), static_cast<QAbstractButton*>(ui_->emailRadio),
          static_cast<QAbstractButton*>(ui_->uploadRadio)})
        connect(button, &QAbstractButton::clicked, this, &ReceivePage::OnChoiceClicked);
    connect(ui_->userCombo, &QComboBox::activated, this, &ReceivePage::MarkChanged);
    connect(ui_->charsetCombo, &QComboBox::activated, this, &ReceivePage::MarkChanged);
    // textEdited fires only on user typing, not on the setText calls in Show.
    connect(ui_->emailEdit, &QLineEdit::textEdited, this, &ReceivePage::MarkChanged);
    connect(ui_->uploadUrlEdit, &QLineEdit::textEdited, this, &ReceivePage::MarkChanged);
    connect(ui_->phpEnableCheck, &QCheckBox::clicked, this, &ReceivePage::OnPhpClicked);
    connect(ui_->phpAllowRemoteCheck, &QCheckBox::clicked, this, &ReceivePage::MarkChanged);
    connect(ui_->addKeywordButton, &QPushButton::clicked, this, &ReceivePage::OnAddKeyword);
    connect(ui_->editKeywordButton, &QPushButton::clicked, this, &ReceivePage::OnEditKeyword);
    connect(ui_->removeKeywordButton, &QPushButton::clicked, this, &ReceivePage::OnRemoveKeyword);
    // The MM7 dialog saves its own settings, so its result is ignored and the page is not marked
    // changed.
    connect(ui_->configureButton, &QPushButton::clicked, this, [this] { RunMm7Dialog(this); });
    connect(ui_->viewReceivedSmsButton, &QPushButton::clicked, this, [this] { OpenViewer(false); });
    connect(ui_->viewReceivedMmsButton, &QPushButton::clicked, this, [this] { OpenViewer(true); });
}

ReceivePage::~ReceivePage() = default;

void ReceivePage::OnInitDialog() {
    // While this is set, MarkChanged ignores the signals raised by filling the controls.
    loading_ = true;
    // With sorting on, rows appear sorted whatever order ListKeywords returns, so row 0 is the
    // first keyword in sort order.
    ui_->keywordList->setSortingEnabled(true);
    const std::vector<std::string> users = ReceivingUsers();
    const std::vector<std::string> charsets = ReceiveCharsets();
    // The empty first entry stands for no local user and is what Show falls back to.
    ui_->userCombo->addItem(QString());
    for (const std::string& user : users)
        ui_->userCombo->addItem(Text(user));
    for (const std::string& charset : charsets)
        ui_->charsetCombo->addItem(Text(charset));
    Show(LoadReceiveSettings(users, charsets));
    RebuildKeywords();
    if (ui_->keywordList->count() > 0)
        ui_->keywordList->setCurrentRow(0);
    loading_ = false;
}

void ReceivePage::Show(const ReceiveSettings& settings) {
    ui_->processSmsCheck->setChecked(settings.processSms);
    ui_->processMmsCheck->setChecked(settings.processMms);
    (settings.smsRoute == SmsRoute::LocalUser ? ui_->routeLocalRadio : ui_->commandProcessorRadio)
        ->setChecked(true);
    // findText returns -1 for a value not in the list, and std::max turns that into 0: the empty
    // user entry, or the first charset.
    ui_->userCombo->setCurrentIndex(std::max(0, ui_->userCombo->findText(Text(settings.localUser))));
    ui_->charsetCombo->setCurrentIndex(std::max(0, ui_->charsetCombo->findText(Text(settings.charset))));
    // The MMS-in radio is the default and stays chosen for MmsRoute::MmsIn.
    QRadioButton* mms = ui_->mmsInRadio;
    switch (settings.mmsRoute) {
    case MmsRoute::TwoWay:
        mms = ui_->twoWayMmsRadio;
        break;
    case MmsRoute::Mm7:
        mms = ui_->mm7Radio;
        break;
    case MmsRoute::Email:
        mms = ui_->emailRadio;
        break;
    case MmsRoute::Upload:
        mms = ui_->uploadRadio;
        break;
    case MmsRoute::MmsIn:
        break;
    }
    mms->setChecked(true);
    ui_->emailEdit->setText(Text(settings.emailAddress));
    ui_->uploadUrlEdit->setText(Text(settings.uploadUrl));
    ui_->uploadRadio->setVisible(settings.uploadShown);
    ui_->uploadUrlEdit->setVisible(settings.uploadShown);
    // Called once the route radios and fields are set, because EnablingFor works from what Current
    // reads back from them.
    ApplyEnabling();

    ui_->phpEnableCheck->setChecked(settings.phpEnable);
    // The allow-remote box is usable, and the directory label shown, only while PHP is enabled.
    ui_->phpAllowRemoteCheck->setEnabled(settings.phpEnable);
    ui_->phpDirectoryLabel->setText(settings.phpEnable ? Text(PhpDirectoryLabel()) : QString());
    ui_->phpAllowRemoteCheck->setChecked(settings.phpAllowRemote);
}

ReceiveSettings ReceivePage::Current() const {
    ReceiveSettings settings;
    settings.processSms = ui_->processSmsCheck->isChecked();
    settings.processMms = ui_->processMmsCheck->isChecked();
    settings.smsRoute = ui_->routeLocalRadio->isChecked() ? SmsRoute::LocalUser : SmsRoute::CommandProcessor;
    settings.localUser = ui_->userCombo->currentText().toStdString();
    settings.charset = ui_->charsetCombo->currentText().toStdString();
    // Tested in this order; when none of these radios is checked, the route is MmsIn.
    settings.mmsRoute = ui_->twoWayMmsRadio->isChecked() ? MmsRoute::TwoWay
                        : ui_->mm7Radio->isChecked()     ? MmsRoute::Mm7
                        : ui_->emailRadio->isChecked()   ? MmsRoute::Email
                        : ui_->uploadRadio->isChecked()  ? MmsRoute::Upload
                                                         : MmsRoute::MmsIn;
    settings.emailAddress = ui_->emailEdit->text().toStdString();
    settings.uploadUrl = ui_->uploadUrlEdit->text().toStdString();
    // isHidden reports the flag Show set even while the page itself is not on screen, which
    // isVisible would not.
    settings.uploadShown = !ui_->uploadRadio->isHidden();
    settings.phpEnable = ui_->phpEnableCheck->isChecked();
    settings.phpAllowRemote = ui_->phpAllowRemoteCheck->isChecked();
    return settings;
}

void ReceivePage::ApplyEnabling() {
    // Recomputed from the controls on every call, so no enabling state is stored between calls.
    const ReceiveEnabling on = EnablingFor(Current());
    ui_->routeLocalRadio->setEnabled(on.smsChoices);
    ui_->commandProcessorRadio->setEnabled(on.smsChoices);
    ui_->processMmsCheck->setEnabled(on.smsChoices);
    ui_->userCombo->setEnabled(on.userList);
    for (QWidget* widget :
         {static_cast<QWidget*>(ui_->keywordListLabel), static_cast<QWidget*>(ui_->keywordList),
          static_cast<QWidget*>(ui_->addKeywordButton), static_cast<QWidget*>(ui_->editKeywordButton),
          static_cast<QWidget*>(ui_->removeKeywordButton), static_cast<QWidget*>(ui_->charsetLabel),
          static_cast<QWidget*>(ui_->charsetCombo)})
        widget->setEnabled(on.keywordControls);
    for (QWidget* widget :
         {ui_->mmsInRadio, ui_->twoWayMmsRadio, ui_->mm7Radio, ui_->emailRadio, ui_->uploadRadio})
        widget->setEnabled(on.mmsChoices);
    ui_->configureButton->setEnabled(on.configure);
    ui_->emailEdit->setEnabled(on.emailField);
    ui_->uploadUrlEdit->setEnabled(on.uploadField);
}

void ReceivePage::OpenViewer(bool mms) {
    // A replacement opener receives the MMS flag; otherwise the queue viewer opens the received
    // MMS or received SMS queue.
    if (State().viewerOpener)
        State().viewerOpener(mms, this);
    else
        OpenQueueViewer(mms ? QueueKind::ReceivedMms : QueueKind::ReceivedSms, this);
}

void ReceivePage::MarkChanged() {
    if (loading_)
        return;
    changed_ = true;
    ConfigChanged = 1;
    if (Sheet())
        Sheet()->Changed(this);
}

void ReceivePage::OnChoiceClicked() {
    ApplyEnabling();
    MarkChanged();
}

void ReceivePage::RebuildKeywords() {
    ui_->keywordList->clear();
    for (const std::string& line : ListKeywords())
        ui_->keywordList->addItem(Text(line));
}

void ReceivePage::SelectIdentifier(const std::string& identifier) {
    // The TAB keeps "ab" from matching a line starting "abc\t"; a line equal to the identifier
    // also matches. Matching is case-sensitive, the first match wins, and no match leaves the
    // selection unchanged.
    const QString start = Text(identifier) + '\t';
    for (int row = 0; row < ui_->keywordList->count(); ++row) {
        const QString line = ui_->keywordList->item(row)->text();
        if (line.startsWith(start) || line == Text(identifier)) {
            ui_->keywordList->setCurrentRow(row);
            return;
        }
    }
}

std::string ReceivePage::SelectedIdentifier() const {
    const QListWidgetItem* item = ui_->keywordList->currentItem();
    // With no current item this returns empty, which the callers treat as nothing selected.
    return item ? IdentifierOfLine(item->text()) : std::string();
}

void ReceivePage::OnAddKeyword() {
    std::string identifier;
    KeywordEditorRunner run = State().editorRunner ? State().editorRunner : RunKeywordEditor;
    // Any result other than 1 means nothing was saved, so the table and list stay as they are.
    if (run(this, &identifier) != 1)
        return;
    // The saved keyword is added to the table, then the list is rebuilt and the new keyword
    // selected.
    AppendKeyword(identifier);
    RebuildKeywords();
    SelectIdentifier(identifier);
}

void ReceivePage::OnEditKeyword() {
    const std::string opened = SelectedIdentifier();
    if (opened.empty())
        return; // nothing selected: an empty list has no keyword to edit
    std::string identifier = opened;
    KeywordEditorRunner run = State().editorRunner ? State().editorRunner : RunKeywordEditor;
    if (run(this, &identifier) != 1)
        return;
    // RenameKeyword runs only if the identifiers differ in more than case, so changing "Help" to
    // "help" does not rename it.
    if (QString::compare(Text(identifier), Text(opened), Qt::CaseInsensitive) != 0)
        RenameKeyword(opened, identifier);
    RebuildKeywords();
    SelectIdentifier(identifier);
}

void ReceivePage::OnRemoveKeyword() {
    const int row = ui_->keywordList->currentRow();
    const std::string identifier = SelectedIdentifier();
    if (row < 0 || identifier.empty())
        return;
    // The keyword's section is deleted from the SMS profile before its entry leaves the table.
    DeleteProfileSection(SmsIniPath(), KeywordSectionName(identifier));
    RemoveKeyword(identifier);
    RebuildKeywords();
    const int count = ui_->keywordList->count();
    // The same row stays selected, or the last row when the removed one was last: removing row 4
    // of rows 0 to 4 leaves 4 rows and selects row 3.
    if (count > 0)
        ui_->keywordList->setCurrentRow(std::min(row, count - 1));
}

void ReceivePage::OnPhpClicked() {
    if (ui_->phpEnableCheck->isChecked()) {
        std::string path, message;
        // On failure LocatePhpCgi fills message; the box is unticked again and the message shown,
        // and MarkChanged still runs afterwards.
        if (LocatePhpCgi(path, message)) {
            ui_->phpAllowRemoteCheck->setEnabled(true);
            ui_->phpDirectoryLabel->setText(Text(PhpDirectoryLabel()));
        } else {
            ui_->phpEnableCheck->setChecked(false);
            ShowErrorBox(this, message);
        }
    } else {
        ui_->phpDirectoryLabel->clear();
        ui_->phpAllowRemoteCheck->setEnabled(false);
    }
    MarkChanged();
}

void ReceivePage::AddMissingUsers() {
    for (const std::string& user : ReceivingUsers())
        if (ui_->userCombo->findText(Text(user), Qt::MatchFixedString) < 0)
            ui_->userCombo->addItem(Text(user));
}

void ReceivePage::OnSetActive() {
    // Runs each time the page becomes active, so users added since the page was built appear in
    // the list.
    AddMissingUsers();
}

bool ReceivePage::OnKillActive() {
    // An empty message lets the sheet leave the page. Otherwise the page stays, with focus on the
    // user list for the no-local-user message and on Configure for any other message.
    const std::string message = CheckLeavingReceivePage(Current());
    if (message.empty())
        return true;
    ShowErrorBox(this, message);
    if (message == kNoLocalUser)
        ui_->userCombo->setFocus();
    else
        ui_->configureButton->setFocus();
    return false;
}

bool ReceivePage::OnApply() {
    // The value SaveReceiveSettings returns is written back into the upload URL field, so the
    // field shows what was saved.
    ui_->uploadUrlEdit->setText(Text(SaveReceiveSettings(Current())));
    changed_ = false;
    ConfigChanged = 0;
    return true;
}

bool ReceivePage::OnQueryCancel() {
    // Unsaved state counts if this page, the ConfigChanged flag shared with EmailPage, or any
    // sibling page reports changes.
    return ConfirmCancelWithoutSaving(changed_ || ConfigChanged != 0 || SiblingsHoldUnsavedChanges());
}

long ReceivePage::OnQuerySiblings(long wParam, long) {
    // Answers only the unsaved-changes query; lParam is unused.
    return wParam == ui::kQueryUnsavedChanges && changed_ ? 1 : 0;
}

} // namespace tarv
