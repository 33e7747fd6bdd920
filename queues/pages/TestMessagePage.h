#pragma once
// The test-message page: queues a test SMS or MMS and follows it to its outcome.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_TESTMSG;
}

namespace tarv {

class TestMessagePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit TestMessagePage(QWidget* parent = nullptr);
    ~TestMessagePage() override;

    // The controls of template DIALOG_TESTMSG.
    Ui::DIALOG_TESTMSG& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_TESTMSG> ui_;
};

} // namespace tarv
