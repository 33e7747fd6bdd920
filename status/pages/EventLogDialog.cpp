#include "status/pages/EventLogDialog.h"

#include "platform/ui/ProgramIcon.h"
#include "ui_DIALOG_EVENT.h"

namespace tarv {

EventLogDialog::EventLogDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::DIALOG_EVENT>()) {
    ui_->setupUi(this);
    setWindowIcon(ui::ProgramIcon());
    connect(ui_->okButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui_->cancelButton, &QPushButton::clicked, this, [this] { done(0); });
}

EventLogDialog::~EventLogDialog() = default;

} // namespace tarv
