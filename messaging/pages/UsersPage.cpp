#include "messaging/pages/UsersPage.h"

#include "ui_DIALOG_SMSUSERS.h"

namespace tarv {

UsersPage::UsersPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_SMSUSERS>()) {
    ui_->setupUi(this);
}

UsersPage::~UsersPage() = default;

} // namespace tarv
