#pragma once
// The users page: the gateway's user accounts and the web-login switch.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_SMSUSERS;
}

namespace tarv {

class UsersPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit UsersPage(QWidget* parent = nullptr);
    ~UsersPage() override;

    // The controls of template DIALOG_SMSUSERS.
    Ui::DIALOG_SMSUSERS& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_SMSUSERS> ui_;
};

} // namespace tarv
