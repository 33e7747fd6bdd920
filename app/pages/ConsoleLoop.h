#pragma once
// The interactive console as the product runs it: the window system, the program icon, the
// console's sheets, the service controller in interactive mode and the please-wait window.

#include "app/InteractiveLoop.h"

#include <string>

namespace tarv {

InteractiveHooks ConsoleInteractiveHooks();

// Loads the program icon from resource (empty: the program's own). When it cannot be loaded the
// operator is told in a "Debug" box and the program goes on without an icon.
void LoadIconOrSay(const std::string& resource = {});

// Starts the window system, loads the program icon and runs the interactive loop; its result is
// the exit code. Without a display the console cannot show its windows: it renders them offscreen
// into the program-data directory instead, says where, and returns 0.
int RunInteractiveConsole(int& argc, char** argv, const std::string& commandLine);

} // namespace tarv
