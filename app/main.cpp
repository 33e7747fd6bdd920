// The console's entry point: the command-line text goes to RunConsole, which runs start-up and
// either the command line's one-shot action or the interactive console.
#include "app/CommandLine.h"
#ifdef TARV_WITH_GUI
#include "app/pages/ConsoleLoop.h"
#endif
#include "config/Directories.h"
#include "libs/acct/AcctLib.h"
#include "modem/GprsConnectionTest.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"

#include <cstdio>
#include <string>

#ifndef TARV_WITH_GUI
namespace {

// A build without the user interface shows where the site lies instead of the interactive
// console.
int PrintSiteDirectories(const std::string&) {
    const tarv::PlatformConfig& config = tarv::GetPlatformConfig();
    std::printf("platform configuration: %s\n",
                config.confFile.empty() ? "(built-in defaults)" : config.confFile.c_str());
    std::printf("program-data directory: %s\n", tarv::GetProgramDataDirectory().c_str());
    std::printf("private-data directory: %s\n", tarv::GetPrivateDataDirectory().c_str());
    std::printf("real program directory: %s\n", tarv::GetRealProgramDirectory().c_str());
    std::printf("service directory:      %s\n", config.serviceDir.c_str());
    std::printf("SMSGW.INI:              %s\n", tarv::SmsIniPath().c_str());
    std::printf("SMS queue directory:    %s\n", tarv::QueueDirectory().c_str());
    return 0;
}

} // namespace
#endif

int main(int argc, char** argv) {
    // Boxes raised before any window exists go to the terminal; the user interface installs its
    // own handler when it starts.
    tarv::SetMessageBoxHandler(tarv::TerminalMessageBox);
    tarv::SetGprsConnectionTest([] { tarv::GprsConnectionTest(); });
#ifdef TARV_WITH_GUI
    return tarv::RunConsole(tarv::JoinCommandLine(argc, argv), [&argc, argv](const std::string& commandLine) {
        return tarv::RunInteractiveConsole(argc, argv, commandLine);
    });
#else
    return tarv::RunConsole(tarv::JoinCommandLine(argc, argv), PrintSiteDirectories);
#endif
}
