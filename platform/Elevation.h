#pragma once
// Repeating an action with administrator rights: the console's own executable is started through
// the configured elevation command ([Commands] Elevate in tarvsms.conf, "pkexec" by default) with
// the arguments given, and waited for.

#include "platform/Process.h"

#include <string>
#include <vector>

namespace tarv {

class Elevator {
  public:
    virtual ~Elevator() = default;
    // True when the elevation command's program can be found.
    virtual bool Available() = 0;
    // Starts the elevated copy with exactly these arguments and waits at most timeoutMs for it.
    virtual ProcessResult RunElevated(const std::vector<std::string>& arguments, unsigned timeoutMs) = 0;
};

// The elevation of this site, as the platform configuration names it.
Elevator& SystemElevator();

// True when the program named by the first word of command is an executable file, looked up on
// PATH when the word holds no "/".
bool CommandAvailable(const std::string& command);

} // namespace tarv
