#pragma once
// The Qt side of the platform's window facilities: the message box that ShowMessageBox shows and
// the wait cursor that BeginWaitCursor sets.

#include "platform/MessageBox.h"

#include <QString>

#include <memory>
#include <string>

class QMessageBox;

namespace tarv::ui {

// Installs the QMessageBox handler and the override-cursor hooks. Needs a QApplication.
void InstallQtFacilities();
// Removes them again (the fallbacks of platform/ apply).
void RemoveQtFacilities();

// A system text as Qt shows it: CR LF and lone CR become line breaks.
QString SystemText(const std::string& text);

// The box for a request, not yet shown.
std::unique_ptr<QMessageBox> BuildMessageBox(const MessageBoxRequest& request);

// Shows the box modally and returns the answer.
MessageAnswer RunMessageBox(const MessageBoxRequest& request);

} // namespace tarv::ui
