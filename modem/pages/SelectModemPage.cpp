#include "modem/pages/SelectModemPage.h"

#include "ui_DIALOG_WIZADDMODEM.h"

namespace tarv {

SelectModemPage::SelectModemPage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_WIZADDMODEM>()) {
    ui_->setupUi(this);
}

SelectModemPage::~SelectModemPage() = default;

} // namespace tarv
