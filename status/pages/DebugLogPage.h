#pragma once
// The debug-log page: the three debug-log switches and their log files.

#include "status/DebugLogs.h"

#include "platform/ui/PropertySheet.h"

#include <array>
#include <memory>

class QCheckBox;
class QPushButton;
class QTimer;

namespace Ui {
class DIALOG_DEBUGLOGS;
}

namespace tarv {

class DebugLogPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit DebugLogPage(QWidget* parent = nullptr);
    ~DebugLogPage() override;

    // The controls of template DIALOG_DEBUGLOGS.
    Ui::DIALOG_DEBUGLOGS& Form() { return *ui_; }

    void OnInitDialog() override;
    bool OnApply() override;
    bool OnQueryCancel() override;
    long OnQuerySiblings(long wParam, long lParam) override;

    // Enables each "View" button while its log file exists, as each tick of the timer does; the
    // transcripts' button while a modem test left one.
    void RefreshViewButtons();
    QTimer* RefreshTimer() const { return timer_; }

  private:
    std::unique_ptr<Ui::DIALOG_DEBUGLOGS> ui_;
    std::array<QCheckBox*, kDebugComponentCount> boxes_{};
    std::array<QPushButton*, kDebugComponentCount> viewButtons_{};
    QTimer* timer_ = nullptr;
};

} // namespace tarv
