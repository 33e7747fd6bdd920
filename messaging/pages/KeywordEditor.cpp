/*
 * Edits one keyword of the 2-way table in a modal dialog. The constructor loads the keyword's
 * fields by identifier. It connects the field-to-box signals only after filling the fields and
 * clears loading_ last, so the stored tick states survive loading. OK collects the fields, checks
 * them, saves them and keeps the identifier the save returns. Browse picks a reply image through a
 * replaceable chooser kept in a function-local static. RunKeywordEditor wraps the dialog and hands
 * the saved identifier back to its caller.
 */
#include "messaging/pages/KeywordEditor.h"

#include "platform/MessageBox.h"
#include "platform/ui/ProgramIcon.h"
#include "ui_DIALOG_EDIT_KW.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace tarv {
namespace {

// Shared by every editor and created on first use; it stays empty until SetImageChooser stores
// one.
KeywordEditor::ImageChooser& Chooser() {
    static KeywordEditor::ImageChooser chooser;
    return chooser;
}

// Only existing files can be picked; a cancelled dialog or an empty selection returns an empty
// string.
QString ChooseWithDialog(QWidget* parent, const QString& directory) {
    QFileDialog dialog(parent, QString(), directory);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"Images (*.jpg *.jpeg *.png *.gif)", "All Files (*)"});
    dialog.selectNameFilter("Images (*.jpg *.jpeg *.png *.gif)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Std(const QString& text) {
    return text.toStdString();
}

// The editor shows LF line breaks; the stored form carries the CR too, so it is put back.
std::string WithCrLf(const QString& text) {
    std::string out;
    // Any CR already in the text is dropped and each LF becomes CR LF, so "a\r\nb" and "a\nb" both
    // give "a\r\nb" without a doubled CR.
    for (char c : Std(text)) {
        if (c == '\n')
            out += "\r\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

} // namespace

void KeywordEditor::SetImageChooser(ImageChooser chooser) {
    Chooser() = std::move(chooser);
}

KeywordEditor::KeywordEditor(std::string identifier, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_EDIT_KW>()), identifier_(std::move(identifier)) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    // The number part is carried through editing but not changed here.
    ui_->numbersLabel->hide();
    ui_->numbersEdit->hide();
    ui_->numbersNote->hide();

    const KeywordEditorFields fields = LoadKeywordEditor(identifier_);
    ui_->keywordEdit->setText(Text(fields.keyword));
    ui_->numbersEdit->setText(Text(fields.numbers));
    ui_->replyTextEdit->setPlainText(Text(fields.replyText));
    ui_->replyTextCheck->setChecked(fields.sendReply);
    ui_->replyFileEdit->setText(Text(fields.replyFile));
    ui_->replyFileCheck->setChecked(fields.includeImage);
    ui_->runEdit->setText(Text(fields.command));
    ui_->runCheck->setChecked(fields.run);
    ui_->sendResponseCheck->setChecked(fields.sendResponse);
    ui_->mailToEdit->setText(Text(fields.mailAddress));
    ui_->mailToCheck->setChecked(fields.mailTo);
    ui_->dlistAddEdit->setText(Text(fields.dlistAddName));
    ui_->dlistAddCheck->setChecked(fields.dlistAdd);
    ui_->dlistRemoveEdit->setText(Text(fields.dlistRemoveName));
    ui_->dlistRemoveCheck->setChecked(fields.dlistRemove);

    // replyFileEdit is not connected, so its box is ticked only by Browse or by hand.
    connect(ui_->replyTextEdit, &QPlainTextEdit::textChanged, this,
            [this] { FollowField(ui_->replyTextEdit); });
    for (QLineEdit* edit : {ui_->runEdit, ui_->mailToEdit, ui_->dlistAddEdit, ui_->dlistRemoveEdit})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { FollowField(edit); });
    connect(ui_->browseButton, &QPushButton::clicked, this, &KeywordEditor::OnBrowse);
    connect(ui_->buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &KeywordEditor::OnOk);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // From here on, FollowField acts only on edits the user makes.
    loading_ = false;
}

KeywordEditor::~KeywordEditor() = default;

// An action's box follows its field: ticked while the field holds text.
void KeywordEditor::FollowField(QWidget* field) {
    if (loading_)
        return;
    // Typing text ticks the action's box and clearing the field unticks it; a box ticked or
    // unticked by hand keeps that state until its field is edited again.
    if (field == ui_->replyTextEdit)
        ui_->replyTextCheck->setChecked(!ui_->replyTextEdit->toPlainText().isEmpty());
    else if (field == ui_->runEdit)
        ui_->runCheck->setChecked(!ui_->runEdit->text().isEmpty());
    else if (field == ui_->mailToEdit)
        ui_->mailToCheck->setChecked(!ui_->mailToEdit->text().isEmpty());
    else if (field == ui_->dlistAddEdit)
        ui_->dlistAddCheck->setChecked(!ui_->dlistAddEdit->text().isEmpty());
    else if (field == ui_->dlistRemoveEdit)
        ui_->dlistRemoveCheck->setChecked(!ui_->dlistRemoveEdit->text().isEmpty());
}

void KeywordEditor::OnBrowse() {
    const QString directory = Text(ReplyFilesDirectory());
    // A chooser stored by SetImageChooser takes precedence; otherwise the real file dialog opens
    // in the reply-files directory.
    ImageChooser chooser = Chooser() ? Chooser() : ChooseWithDialog;
    const QString chosen = chooser(this, directory);
    // An empty result (cancelled) or a path that is not an existing regular file leaves both the
    // field and its box untouched.
    if (chosen.isEmpty() || !QFileInfo(chosen).isFile())
        return;
    // The field shows the path as ReplyFileValue converts it, which need not be the full chosen
    // path.
    ui_->replyFileEdit->setText(Text(ReplyFileValue(Std(chosen))));
    ui_->replyFileCheck->setChecked(true);
}

KeywordEditorFields KeywordEditor::Fields() const {
    KeywordEditorFields fields;
    fields.keyword = Std(ui_->keywordEdit->text());
    // The hidden numbers field still holds its loaded value, so the numbers pass unchanged from
    // load to save.
    fields.numbers = Std(ui_->numbersEdit->text());
    fields.sendReply = ui_->replyTextCheck->isChecked();
    fields.replyText = WithCrLf(ui_->replyTextEdit->toPlainText());
    fields.includeImage = ui_->replyFileCheck->isChecked();
    fields.replyFile = Std(ui_->replyFileEdit->text());
    fields.run = ui_->runCheck->isChecked();
    fields.command = Std(ui_->runEdit->text());
    fields.sendResponse = ui_->sendResponseCheck->isChecked();
    fields.mailTo = ui_->mailToCheck->isChecked();
    fields.mailAddress = Std(ui_->mailToEdit->text());
    fields.dlistAdd = ui_->dlistAddCheck->isChecked();
    fields.dlistAddName = Std(ui_->dlistAddEdit->text());
    fields.dlistRemove = ui_->dlistRemoveCheck->isChecked();
    fields.dlistRemoveName = Std(ui_->dlistRemoveEdit->text());
    return fields;
}

void KeywordEditor::OnOk() {
    const KeywordEditorFields fields = Fields();
    // An empty message means the fields passed; otherwise control names the field to focus, and
    // any control not listed below falls back to the keyword field.
    const KeywordEditorCheck check = CheckKeywordEditor(fields);
    if (!check.message.empty()) {
        ShowErrorBox(this, check.message);
        using C = KeywordEditorControl;
        switch (check.control) {
        case C::ReplyText:
            ui_->replyTextEdit->setFocus();
            break;
        case C::Browse:
            ui_->browseButton->setFocus();
            break;
        case C::Command:
            ui_->runEdit->setFocus();
            break;
        case C::MailAddress:
            ui_->mailToEdit->setFocus();
            break;
        case C::DListAdd:
            ui_->dlistAddEdit->setFocus();
            break;
        case C::DListRemove:
            ui_->dlistRemoveEdit->setFocus();
            break;
        default:
            ui_->keywordEdit->setFocus();
            break;
        }
        return;
    }
    // The save returns the identifier it stored, which can differ from the opened one, for example
    // for a new keyword opened with an empty identifier; callers read it through Identifier.
    identifier_ = SaveKeywordEditor(fields, identifier_);
    accept();
}

int RunKeywordEditor(QWidget* parent, std::string* identifier) {
    // A null pointer returns 0 without opening the editor.
    if (!identifier)
        return 0;
    KeywordEditor editor(*identifier, parent);
    if (editor.exec() != QDialog::Accepted)
        return 0;
    *identifier = editor.Identifier();
    return 1;
}

} // namespace tarv
