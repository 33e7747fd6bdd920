#include "modem/pages/CompletePage.h"

#include "ui_DIALOG_WIZCOMPLETE.h"

namespace tarv {

CompletePage::CompletePage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_WIZCOMPLETE>()) {
    ui_->setupUi(this);
}

CompletePage::~CompletePage() = default;

} // namespace tarv
