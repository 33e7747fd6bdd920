/*
 * Colours a control's text red for an alert, or back to its parent's colours otherwise, and
 * replaces the palette only when the text colour actually differs.
 */
#include "status/pages/SetTextIfChanged.h"

#include <QPalette>

namespace tarv {

void SetAlertColour(QWidget* control, bool alert) {
    QPalette palette = control->parentWidget() ? control->parentWidget()->palette() : QPalette();
    if (alert)
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    if (control->palette().color(QPalette::WindowText) != palette.color(QPalette::WindowText))
        control->setPalette(palette);
}

} // namespace tarv
