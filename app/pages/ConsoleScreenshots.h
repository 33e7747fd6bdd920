#pragma once
// Pictures of the whole console: every page of both sheets and every dialog, rendered offscreen to
// PNG files named after template and page. The screenshot tool takes them against a site of its
// own; the console takes them against its own site when no display is available.

#include <QString>

namespace tarv {

// Renders into directory (created when missing) and prints each file's path. Message boxes
// raised meanwhile are rendered too and answered with their default button. Returns the number
// of files written, or -1 when a window could not be rendered or saved.
int RenderConsoleWindows(const QString& directory);

// True when the window system has somewhere to show windows: a display, or a platform chosen
// through Qt's own setting other than the offscreen and minimal ones.
bool DisplayAvailable();

} // namespace tarv
