#pragma once
// The e-mail page: the SMS mailbox, authorised senders and e-mail to SMS options.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_EMAIL;
}

namespace tarv {

class EmailPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit EmailPage(QWidget* parent = nullptr);
    ~EmailPage() override;

    // The controls of template DIALOG_EMAIL.
    Ui::DIALOG_EMAIL& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_EMAIL> ui_;
};

} // namespace tarv
