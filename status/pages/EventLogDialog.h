#pragma once
// The event-log viewer: the gateway's events, newest first, read again every 5 seconds while it is
// open, and clearing the log.

#include "status/EventList.h"

#include <QDialog>

#include <memory>

class QTimer;

namespace Ui {
class DIALOG_EVENT;
}

namespace tarv {

// The list holds at most this many lines; a line beyond it is refused.
inline constexpr int kMaxEventLines = 32767;

class EventLogDialog : public QDialog {
    Q_OBJECT

  public:
    explicit EventLogDialog(QWidget* parent = nullptr);
    ~EventLogDialog() override;

    // The controls of template DIALOG_EVENT.
    Ui::DIALOG_EVENT& Form() { return *ui_; }

    // One refresh, as each tick of the dialog's timer runs it.
    void Refresh();
    QTimer* RefreshTimer() const { return timer_; }

  private:
    void OnClearEventLog();

    std::unique_ptr<Ui::DIALOG_EVENT> ui_;
    QTimer* timer_ = nullptr;
    EventViewerState state_;
    std::string storePath_;
    bool refreshing_ = false;
};

} // namespace tarv
