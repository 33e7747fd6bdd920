#include "messaging/pages/EmailPage.h"

#include "ui_DIALOG_EMAIL.h"

namespace tarv {

EmailPage::EmailPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_EMAIL>()) {
    ui_->setupUi(this);
}

EmailPage::~EmailPage() = default;

} // namespace tarv
