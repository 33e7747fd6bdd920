#pragma once
// The command line: one-shot actions named by switches, tested in a fixed order; the first one
// present runs and the console ends. A switch is present when one whole argument is its text,
// compared without regard to case ("-reverse", a standard Qt option, is no "-R").

#include "platform/MessageBox.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarv {

enum class CommandLineAction {
    None,
    StopServices,
    StartServices,
    RestartServices,
    InstallServices,
    RemoveServices,
    DeleteDataDirectory,
    ModemTest,
};

// True when "-QUIET", "/QUIET", "/Q" or "-Q" is present.
bool HasQuietSwitch(std::string_view commandLine);

// True when one whole argument equals one of the switches, without regard to case.
bool HasSwitch(std::string_view commandLine, std::initializer_list<std::string_view> switches);

// The first action, in the table's order, whose switch is present; None when none is.
CommandLineAction FindCommandLineAction(std::string_view commandLine);

// Runs an action non-interactively; quiet leaves out the result boxes of install and remove.
void RunCommandLineAction(CommandLineAction action, bool quiet);

// The GPRS connection test the elevated copy runs for "-MODEMTEST" (installed by the part that owns
// the test); it writes its outcome to MODEMTEST.INI.
void SetGprsConnectionTest(std::function<void()> test);

// The command-line text: the arguments after the program name, joined by blanks; an argument
// holding a blank (or nothing) is put in double quotes.
std::string JoinCommandLine(int argc, char** argv);

// The interactive console (wizard and sheets); its result is the exit code.
using InteractiveLoop = std::function<int(const std::string& commandLine)>;

// Start-up, then the command line's action (exit code 0 whatever its outcome), or else the
// interactive loop.
int RunConsole(const std::string& commandLine, const InteractiveLoop& interactiveLoop);

// A message box on the terminal, for actions that run before any window exists: the box goes to
// standard error; a question is answered from the terminal, or, without one, with the answer that
// changes nothing (No or Cancel).
MessageAnswer TerminalMessageBox(const MessageBoxRequest& request);

} // namespace tarv
