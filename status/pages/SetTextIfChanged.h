#pragma once
// Rewrites a label's or a button's text only when it changed, so that labels refreshed every
// second do not flicker. Texts compare without regard to case; CR LF in a system text shows as a
// line break.

#include "platform/ui/QtFacilities.h"

#include <QAbstractButton>
#include <QLabel>
#include <string>

namespace tarv {

// True when the text was set.
template <typename Control> bool SetTextIfChanged(Control* control, const std::string& text) {
    QString shown = ui::SystemText(text);
    if (control->text().compare(shown, Qt::CaseInsensitive) == 0)
        return false;
    control->setText(shown);
    return true;
}

// Red text for an alert, the default colours otherwise.
void SetAlertColour(QWidget* control, bool alert);

} // namespace tarv
