#pragma once
// The wizard's Configuration Complete page: on to the test message, or finish.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_WIZCOMPLETE;
}

namespace tarv {

class CompletePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit CompletePage(QWidget* parent = nullptr);
    ~CompletePage() override;

    // The controls of template DIALOG_WIZCOMPLETE.
    Ui::DIALOG_WIZCOMPLETE& Form() { return *ui_; }

  private:
    std::unique_ptr<Ui::DIALOG_WIZCOMPLETE> ui_;
};

} // namespace tarv
