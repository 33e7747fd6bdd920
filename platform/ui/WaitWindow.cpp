/*
 * Implements the please-wait dialog and the helpers that open and close it through a QPointer,
 * which the dialog's delete-on-close makes null once the dialog is gone.
 */
#include "platform/ui/WaitWindow.h"

#include "platform/ui/ProgramIcon.h"
#include "ui_WAITDLG.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>

namespace tarv::ui {

WaitWindow::WaitWindow(QWidget* owner) : QDialog(owner), ui_(std::make_unique<Ui::WAITDLG>()) {
    ui_->setupUi(this);
    // Closing deletes the dialog, which is what lets the QPointer in CloseWaitWindow go null.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowIcon(ProgramIcon());
}

WaitWindow::~WaitWindow() = default;

void WaitWindow::SetCaption(const QString& caption) {
    setWindowTitle(caption);
}

void WaitWindow::SetText(const QString& text) {
    ui_->waitText->setText(text);
}

QString WaitWindow::Text() const {
    return ui_->waitText->text();
}

void WaitWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is swallowed here, before QDialog's own handling, which would reject and close the
    // window.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

QPointer<WaitWindow> OpenWaitWindow(QWidget* owner, const QString& caption, const QString& text) {
    QPointer<WaitWindow> window = new WaitWindow(owner);
    if (!caption.isEmpty())
        window->SetCaption(caption);
    if (!text.isEmpty())
        window->SetText(text);
    window->show();
    window->raise();
    window->activateWindow();
    // The caller blocks the window thread next; let the window draw itself first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return window;
}

void CloseWaitWindow(QPointer<WaitWindow>& window) {
    if (window)
        window->close();
    // Cleared even when the window was already gone, so the caller's pointer is always empty
    // afterwards.
    window.clear();
}

} // namespace tarv::ui
