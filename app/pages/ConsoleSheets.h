#pragma once
// The console's two sheets: the eight-page main sheet and the five-page setup wizard, built from
// the pages of every subsystem with their titles.

#include "platform/ui/PropertySheet.h"

#include <QString>

#include <memory>
#include <vector>

namespace tarv {

struct SheetPageInfo {
    QString title;
    QString templateName;
};

// The pages of each sheet, in sheet order.
std::vector<SheetPageInfo> MainSheetPages();
std::vector<SheetPageInfo> WizardSheetPages();

// The sheets, built but not shown; each page is created when first shown.
std::unique_ptr<ui::PropertySheet> BuildMainSheet(QWidget* parent = nullptr);
std::unique_ptr<ui::PropertySheet> BuildSetupWizard(QWidget* parent = nullptr);

// Shows a sheet modally and returns its result (1 for OK or Finish, 0 when cancelled).
int RunMainSheet();
int RunSetupWizard();

} // namespace tarv
