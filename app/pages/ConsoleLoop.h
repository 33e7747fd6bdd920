#pragma once
// The interactive loop as the product runs it: the console's sheets, the service controller in
// interactive mode and the please-wait window.

#include "app/InteractiveLoop.h"

namespace tarv {

InteractiveHooks ConsoleInteractiveHooks();

} // namespace tarv
