#pragma once
// The modem page: how the gateway uses its modem for SMS and MMS, in both sheets.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_MODEM;
}

namespace tarv {

class ModemPage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit ModemPage(QWidget* parent = nullptr);
    ~ModemPage() override;

    // The controls of template DIALOG_MODEM.
    Ui::DIALOG_MODEM& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_MODEM> ui_;
};

} // namespace tarv
