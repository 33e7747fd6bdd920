#pragma once
// The 2-way page: what the gateway does with received SMS and MMS, and local PHP.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_RECV;
}

namespace tarv {

class ReceivePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ReceivePage(QWidget* parent = nullptr);
    ~ReceivePage() override;

    // The controls of template DIALOG_RECV.
    Ui::DIALOG_RECV& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_RECV> ui_;
};

} // namespace tarv
