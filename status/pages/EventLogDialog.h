#pragma once
// The event-log viewer: the gateway's events, newest first, and clearing the log.

#include <QDialog>

#include <memory>

namespace Ui {
class DIALOG_EVENT;
}

namespace tarv {

class EventLogDialog : public QDialog {
    Q_OBJECT

  public:
    explicit EventLogDialog(QWidget* parent = nullptr);
    ~EventLogDialog() override;

    // The controls of template DIALOG_EVENT.
    Ui::DIALOG_EVENT& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_EVENT> ui_;
};

} // namespace tarv
