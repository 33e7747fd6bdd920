/*
 * Recognises the console's one-shot switches, runs the matching action, and supplies a message box
 * that works on the terminal. RunConsole runs start-up first. FindCommandLineAction then walks
 * kSwitchTable in order, asking HasSwitch whether any spelling of a row appears among the
 * arguments of the text that JoinCommandLine built. The first matching row's action goes to
 * RunCommandLineAction; with no match the interactive loop runs instead. The modem test is reached
 * only through the function stored by SetGprsConnectionTest, so it must be installed before
 * RunConsole.
 */
#include "app/CommandLine.h"

#include "app/Startup.h"
#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "libs/acct/AcctLib.h"
#include "platform/ui/SheetState.h"
#include "services/ServiceController.h"

#include <cstdio>
#include <initializer_list>
#include <strings.h>
#include <unistd.h>

namespace tarv {
namespace {

struct SwitchRow {
    std::initializer_list<std::string_view> switches;
    CommandLineAction action;
};

// In the order they are tested.
const SwitchRow kSwitchTable[] = {
    {{"-STOPSERVICE", "/STOPSERVICE"}, CommandLineAction::StopServices},
    {{"-STARTSERVICE", "/STARTSERVICE"}, CommandLineAction::StartServices},
    {{"-RESTARTSERVICE", "/RESTARTSERVICE"}, CommandLineAction::RestartServices},
    {{"-INSTALLSERVICE", "/INSTALLSERVICE", "/I", "-I"}, CommandLineAction::InstallServices},
    {{"-REMOVESERVICE", "/REMOVESERVICE", "/R", "-R"}, CommandLineAction::RemoveServices},
    {{"-DELETEDATADIR", "/DELETEDATADIR"}, CommandLineAction::DeleteDataDirectory},
    {{"-MODEMTEST", "/MODEMTEST"}, CommandLineAction::ModemTest},
};

// Empty until SetGprsConnectionTest is called; RunModemTest checks it first, so with no test
// installed an elevated "/MODEMTEST" run does nothing.
std::function<void()> gprsConnectionTest;

// One flag picks both text and icon: true gives successText with Information, false gives
// failureText with Error; the only button is Ok.
void ShowResult(bool success, const char* successText, const char* failureText) {
    ShowMessageBox(success ? successText : failureText,
                   success ? MessageIcon::Information : MessageIcon::Error, MessageButtons::Ok,
                   kMessageForeground);
}

void DeleteDataDirectory() {
    std::string privateData = GetPrivateDataDirectory();
    std::string realProgram = GetRealProgramDirectory();
    // The private data may lie in the program's own directory; that is never deleted.
    if (EqualsNoCase(privateData, realProgram))
        return;
    // Only Yes deletes anything. When TerminalMessageBox is the handler and standard input is not
    // a terminal, a YesNo box answers No, so an unattended run never deletes the tree.
    if (ShowMessageBox("Delete Configuration files for TarvSMS?", MessageIcon::Question,
                       MessageButtons::YesNo) == MessageAnswer::Yes)
        DeleteTree(privateData);
}

// The modem page starts an elevated copy with "/MODEMTEST" and reads the outcome from
// MODEMTEST.INI; without the rights the test cannot run, and the copy says so there.
void RunModemTest() {
    // The test runs only with administrative rights.
    if (HasAdminRights()) {
        if (gprsConnectionTest)
            gprsConnectionTest();
        return;
    }
    const char* refusal = "Administrative rights are required for this test.";
    // A user who may not write MODEMTEST.INI cannot leave the refusal there; the modem page then
    // finds no result (it deletes the file before starting this copy), and standard error says why.
    if (!WriteProfileString(ModemTestIniPath(), "ModemTest", "Result", refusal))
        std::fprintf(stderr, "%s (the result could not be stored in %s)\n", refusal,
                     ModemTestIniPath().c_str());
    // The box is shown whether or not the refusal reached the file.
    ShowMessageBox(refusal, MessageIcon::Error);
}

} // namespace

void SetGprsConnectionTest(std::function<void()> test) {
    gprsConnectionTest = std::move(test);
}

bool HasSwitch(std::string_view commandLine, std::initializer_list<std::string_view> switches) {
    // Matching is case-blind but whole-argument: "/i" matches "/I", while "/INSTALL" matches
    // nothing in the table. The scan stops at the first match.
    for (const std::string& argument : SplitCommandLine(commandLine))
        for (std::string_view text : switches)
            if (EqualsNoCase(argument, text))
                return true;
    return false;
}

bool HasQuietSwitch(std::string_view commandLine) {
    return HasSwitch(commandLine, {"-QUIET", "/QUIET", "/Q", "-Q"});
}

// Row order settles conflicts. For "-STARTSERVICE -STOPSERVICE" the result is StopServices,
// because its row is tested first, whatever order the arguments come in.
CommandLineAction FindCommandLineAction(std::string_view commandLine) {
    for (const SwitchRow& row : kSwitchTable)
        if (HasSwitch(commandLine, row.switches))
            return row.action;
    return CommandLineAction::None;
}

// Every service call here runs in NonInteractive mode. Only install and remove report their
// outcome, and quiet suppresses even that.
void RunCommandLineAction(CommandLineAction action, bool quiet) {
    switch (action) {
    case CommandLineAction::None:
        return;
    case CommandLineAction::StopServices:
        StopServices(ServiceMode::NonInteractive);
        return;
    case CommandLineAction::StartServices:
        StartServices(ServiceMode::NonInteractive);
        return;
    case CommandLineAction::RestartServices:
        RestartServices(ServiceMode::NonInteractive);
        return;
    case CommandLineAction::InstallServices: {
        bool installed = InstallServices(ServiceMode::NonInteractive);
        if (!quiet)
            ShowResult(installed, "Service successfully installed!", "Service installation failed!");
        return;
    }
    case CommandLineAction::RemoveServices: {
        // The stop's outcome is not checked; removal is attempted regardless.
        StopServices(ServiceMode::NonInteractive);
        bool removed = RemoveServices(ServiceMode::NonInteractive);
        if (!quiet)
            ShowResult(removed, "Service successfully removed!", "Service removal failed!");
        return;
    }
    case CommandLineAction::DeleteDataDirectory:
        DeleteDataDirectory();
        return;
    case CommandLineAction::ModemTest:
        RunModemTest();
        return;
    }
}

// argv[0] is skipped. For example, {"prog", "/I", "a b", ""} gives: /I "a b" "".
std::string JoinCommandLine(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        const std::string_view argument = argv[i];
        if (argument.empty() || argument.find_first_of(" \t") != std::string_view::npos)
            commandLine.append("\"").append(argument).append("\"");
        else
            commandLine += argument;
    }
    return commandLine;
}

// RunStartup must come first so that QuietMode and the INI paths are set before the action reads
// them. Any action exits with 0, whatever its outcome, and so does a missing interactive loop.
int RunConsole(const std::string& commandLine, const InteractiveLoop& interactiveLoop) {
    RunStartup(commandLine);
    CommandLineAction action = FindCommandLineAction(commandLine);
    if (action != CommandLineAction::None) {
        RunCommandLineAction(action, QuietMode);
        return 0;
    }
    return interactiveLoop ? interactiveLoop(commandLine) : 0;
}

// Carriage returns are dropped, so text with CR LF line ends prints without stray CRs.
MessageAnswer TerminalMessageBox(const MessageBoxRequest& request) {
    std::string text;
    for (char c : request.text)
        if (c != '\r')
            text += c;
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), text.c_str());
    if (request.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    // Only YesNo offers no Cancel, so its "changes nothing" answer is No; every other button set
    // falls back to Cancel.
    bool canCancel = request.buttons != MessageButtons::YesNo;
    MessageAnswer nothing = canCancel ? MessageAnswer::Cancel : MessageAnswer::No;
    // Without a terminal on standard input the box answers at once, so scripted runs never block.
    if (!::isatty(STDIN_FILENO))
        return nothing;
    if (request.buttons == MessageButtons::RetryCancel) {
        std::fprintf(stderr, "Retry? [r/C] ");
        // Only one character is read: r or R gives Retry, and anything else, EOF included, gives
        // Cancel.
        int c = std::getchar();
        return c == 'r' || c == 'R' ? MessageAnswer::Retry : MessageAnswer::Cancel;
    }
    std::fprintf(stderr, "%s ", canCancel ? "[y/n/C]" : "[y/N]");
    // Only the first character of the line counts. "yes" gives Yes; "no" gives No only where
    // Cancel is also offered; an empty line or EOF gives the no-change answer.
    char line[32] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return nothing;
    if (line[0] == 'y' || line[0] == 'Y')
        return MessageAnswer::Yes;
    if (canCancel && (line[0] == 'n' || line[0] == 'N'))
        return MessageAnswer::No;
    return nothing;
}

} // namespace tarv
