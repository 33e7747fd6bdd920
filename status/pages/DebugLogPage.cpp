#include "status/pages/DebugLogPage.h"

#include "ui_DIALOG_DEBUGLOGS.h"

namespace tarv {

DebugLogPage::DebugLogPage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_DEBUGLOGS>()) {
    ui_->setupUi(this);
}

DebugLogPage::~DebugLogPage() = default;

} // namespace tarv
