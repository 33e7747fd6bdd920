#pragma once
// The status page: service state, port conflicts, modem errors, queue sizes and daily statistics.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_STATUS;
}

namespace tarv {

class StatusPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit StatusPage(QWidget* parent = nullptr);
    ~StatusPage() override;

    // The controls of template DIALOG_STATUS.
    Ui::DIALOG_STATUS& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_STATUS> ui_;
};

} // namespace tarv
