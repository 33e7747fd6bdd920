#pragma once
// The debug-log page: the three debug-log switches and their log files.

#include "platform/ui/PropertySheet.h"

#include <memory>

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

  private:
    std::unique_ptr<Ui::DIALOG_DEBUGLOGS> ui_;
};

} // namespace tarv
