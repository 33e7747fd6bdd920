#include "app/pages/ServerPage.h"

#include "ui_DIALOG_SERVER.h"

namespace tarv {

ServerPage::ServerPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_SERVER>()) {
    ui_->setupUi(this);
}

ServerPage::~ServerPage() = default;

} // namespace tarv
