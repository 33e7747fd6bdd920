#include "modem/pages/ModemPage.h"

#include "ui_DIALOG_MODEM.h"

namespace tarv {

ModemPage::ModemPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_MODEM>()) {
    ui_->setupUi(this);
}

ModemPage::~ModemPage() = default;

} // namespace tarv
