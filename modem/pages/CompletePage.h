#pragma once
// The wizard's Configuration Complete page: on to the test message, or finish.

#include "platform/ui/PropertySheet.h"

#include <memory>

namespace Ui {
class DIALOG_WIZCOMPLETE;
}

namespace tarv {

// The wizard buttons for the page's choice: Back and Next after "Yes", Back and Finish after "No",
// Back alone before either.
unsigned CompletePageButtons(bool yes, bool no);

class CompletePage : public ui::SheetPage {
    Q_OBJECT

  public:
    explicit CompletePage(QWidget* parent = nullptr);
    ~CompletePage() override;

    // The controls of template DIALOG_WIZCOMPLETE.
    Ui::DIALOG_WIZCOMPLETE& Form() { return *ui_; }

    void OnSetActive() override;

  private:
    void UpdateButtons();

    std::unique_ptr<Ui::DIALOG_WIZCOMPLETE> ui_;
};

} // namespace tarv
