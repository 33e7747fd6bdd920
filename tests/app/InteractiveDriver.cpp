// Stands in for the console's pages in the elevation test: "--interactive-install" and
// "--interactive-stop" run the interactive service operation and answer Yes to the elevation
// question, printing every box. Any other command line is the console's own: that is how the
// elevated copy of this program runs.
#include "app/CommandLine.h"
#include "platform/MessageBox.h"
#include "services/ServiceController.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--interactive-install") == 0 ||
                      std::strcmp(argv[1], "--interactive-stop") == 0)) {
        tarv::SetMessageBoxHandler([](const tarv::MessageBoxRequest& request) {
            std::printf("box: %s\n", request.text.c_str());
            return request.buttons == tarv::MessageButtons::Ok ? tarv::MessageAnswer::Ok
                                                               : tarv::MessageAnswer::Yes;
        });
        if (std::strcmp(argv[1], "--interactive-install") == 0) {
            bool installed = tarv::InstallServices(tarv::ServiceMode::Interactive);
            std::printf("installed: %d\n", installed ? 1 : 0);
        } else {
            tarv::StopServices(tarv::ServiceMode::Interactive);
        }
        return 0;
    }
    tarv::SetMessageBoxHandler(tarv::TerminalMessageBox);
    return tarv::RunConsole(tarv::JoinCommandLine(argc, argv), nullptr);
}
