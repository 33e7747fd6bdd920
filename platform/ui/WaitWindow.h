#pragma once
// The please-wait window (template WAITDLG): modeless, one centred text, shown while the window
// thread is busy with a blocking action. Close it with CloseWaitWindow, which does nothing when
// the window is already gone.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

namespace Ui {
class WAITDLG;
}

namespace tarv::ui {

class WaitWindow : public QDialog {
    Q_OBJECT

  public:
    explicit WaitWindow(QWidget* owner = nullptr);
    ~WaitWindow() override;

    void SetCaption(const QString& caption);
    void SetText(const QString& text);
    QString Text() const;

  protected:
    // Escape does nothing: the window goes only when it is closed.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<Ui::WAITDLG> ui_;
};

// Opens the window (owned by owner, or by no window), brings it to the foreground and draws it
// before the caller blocks. Empty caption or text keep the template's.
QPointer<WaitWindow> OpenWaitWindow(QWidget* owner = nullptr, const QString& caption = {},
                                    const QString& text = {});

// Closes the window when it still exists; the window deletes itself.
void CloseWaitWindow(QPointer<WaitWindow>& window);

} // namespace tarv::ui
