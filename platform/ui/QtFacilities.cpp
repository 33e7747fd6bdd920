/*
 * Bridges the platform's message-box requests and its wait cursor to Qt. BuildMessageBox turns a
 * MessageBoxRequest into an unshown QMessageBox through the local button and icon mappings.
 * RunMessageBox runs that box and maps the clicked standard button back to a MessageAnswer.
 * InstallQtFacilities registers RunMessageBox and a pair of override-cursor hooks with the
 * platform layer, and RemoveQtFacilities replaces them with empty ones.
 */
#include "platform/ui/QtFacilities.h"

#include "platform/WaitCursor.h"
#include "platform/ui/ProgramIcon.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace tarv::ui {
namespace {

// The order of each list is the order that request.defaultButton indexes: for YesNoCancel,
// defaultButton 1 makes No the default.
std::vector<QMessageBox::StandardButton> ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return {QMessageBox::Ok};
    case MessageButtons::YesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case MessageButtons::YesNoCancel:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MessageButtons::RetryCancel:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    }
    // Reached only for a value outside the listed enumerators; such a request gets a plain Ok box.
    return {QMessageBox::Ok};
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer AnswerOf(QMessageBox::StandardButton button, MessageButtons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Retry:
        return MessageAnswer::Retry;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    default:
        break;
    }
    // A box closed without a button (possible only where the box has an escape button) answers
    // as its escape button would.
    return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

} // namespace

QString SystemText(const std::string& text) {
    QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // CR LF is replaced before lone CR: "a\r\nb" becomes "a\nb", while the other order would give
    // "a\n\nb".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request) {
    auto box = std::make_unique<QMessageBox>(static_cast<QWidget*>(request.owner));
    box->setWindowTitle(SystemText(request.caption));
    // Plain text keeps a message holding "<" from being taken for rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(SystemText(request.text));
    box->setIcon(IconOf(request.icon));
    box->setWindowIcon(ProgramIcon());
    const std::vector<QMessageBox::StandardButton> buttons = ButtonsOf(request.buttons);
    for (QMessageBox::StandardButton button : buttons)
        box->addButton(button);
    // A negative or too large index falls back to the first button: RetryCancel with defaultButton
    // 2 makes Retry the default.
    const std::size_t defaultIndex =
        request.defaultButton > 0 && static_cast<std::size_t>(request.defaultButton) < buttons.size()
            ? static_cast<std::size_t>(request.defaultButton)
            : 0;
    box->setDefaultButton(buttons[defaultIndex]);
    if (request.flags & kMessageTaskModal)
        box->setWindowModality(Qt::ApplicationModal);
    return box;
}

MessageAnswer RunMessageBox(const MessageBoxRequest& request) {
    std::unique_ptr<QMessageBox> box = BuildMessageBox(request);
    // The box is shown before exec so that raise and activateWindow act on a visible window.
    if (request.flags & kMessageForeground) {
        box->show();
        box->raise();
        box->activateWindow();
    }
    box->exec();
    // clickedButton is null when the box was closed without a button; standardButton then gives
    // NoButton and AnswerOf falls back.
    return AnswerOf(box->standardButton(box->clickedButton()), request.buttons);
}

void InstallQtFacilities() {
    SetMessageBoxHandler(RunMessageBox);
    WaitCursorHooks hooks;
    // Qt stacks override cursors, so each begin must be matched by exactly one end to get the
    // previous cursor back.
    hooks.begin = [] { QApplication::setOverrideCursor(Qt::WaitCursor); };
    hooks.end = [] { QApplication::restoreOverrideCursor(); };
    SetWaitCursorHooks(std::move(hooks));
}

void RemoveQtFacilities() {
    SetMessageBoxHandler({});
    SetWaitCursorHooks({});
}

} // namespace tarv::ui
