#include "messaging/pages/ReceivePage.h"

#include "ui_DIALOG_RECV.h"

namespace tarv {

ReceivePage::ReceivePage(QWidget* parent) : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_RECV>()) {
    ui_->setupUi(this);
}

ReceivePage::~ReceivePage() = default;

} // namespace tarv
