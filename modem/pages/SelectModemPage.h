#pragma once
// The wizard's Select Modem page: a telephony modem, a network modem found or given by address.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_WIZADDMODEM;
}

namespace tarv {

class SelectModemPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit SelectModemPage(QWidget* parent = nullptr);
    ~SelectModemPage() override;

    // The controls of template DIALOG_WIZADDMODEM.
    Ui::DIALOG_WIZADDMODEM& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_WIZADDMODEM> ui_;
};

} // namespace tarv
