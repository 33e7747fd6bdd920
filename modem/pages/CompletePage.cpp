/*
 * Drives the wizard's Configuration Complete page. Both radios start unchecked, and each radio
 * click or page activation recomputes the sheet's wizard buttons through CompletePageButtons, so
 * Next or Finish appears only after a choice.
 */
#include "modem/pages/CompletePage.h"

#include "ui_DIALOG_WIZCOMPLETE.h"

namespace tarv {

unsigned CompletePageButtons(bool yes, bool no) {
    // Yes is tested first, so if both flags were true, Next would be offered.
    if (yes)
        return ui::kWizardBack | ui::kWizardNext;
    if (no)
        return ui::kWizardBack | ui::kWizardFinish;
    return ui::kWizardBack;
}

CompletePage::CompletePage(QWidget* parent)
    : ui::SheetPage(parent), ui_(std::make_unique<Ui::DIALOG_WIZCOMPLETE>()) {
    ui_->setupUi(this);
    ui_->yesRadio->setChecked(false);
    ui_->noRadio->setChecked(false);
    connect(ui_->yesRadio, &QRadioButton::clicked, this, &CompletePage::UpdateButtons);
    connect(ui_->noRadio, &QRadioButton::clicked, this, &CompletePage::UpdateButtons);
}

CompletePage::~CompletePage() = default;

void CompletePage::OnSetActive() {
    UpdateButtons();
}

void CompletePage::UpdateButtons() {
    if (Sheet())
        Sheet()->SetWizardButtons(CompletePageButtons(ui_->yesRadio->isChecked(), ui_->noRadio->isChecked()));
}

} // namespace tarv
