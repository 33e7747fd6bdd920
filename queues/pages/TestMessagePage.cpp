#include "queues/pages/TestMessagePage.h"

#include "ui_DIALOG_TESTMSG.h"

namespace tarv {

TestMessagePage::TestMessagePage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_TESTMSG>()) {
    ui_->setupUi(this);
}

TestMessagePage::~TestMessagePage() = default;

} // namespace tarv
