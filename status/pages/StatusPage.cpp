#include "status/pages/StatusPage.h"

#include "ui_DIALOG_STATUS.h"

namespace tarv {

StatusPage::StatusPage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_STATUS>()) {
    ui_->setupUi(this);
}

StatusPage::~StatusPage() = default;

} // namespace tarv
