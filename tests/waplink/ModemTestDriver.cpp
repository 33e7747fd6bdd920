// Stands in for the modem page in the connection-test end-to-end tests. "--test-connection" does
// what the page's Test Connection does once MODEMTEST.INI is written: it starts the elevated copy
// with "/MODEMTEST" through the configured elevation command, waits for it and prints the result
// it left. "--list-connections" prints the module's data connections, one a line, as the page's
// list would hold them. Any other command line is the console's own, which is how the elevated copy of this
// program runs; its questions are answered from the file "answer" beside it ("Yes" or "No"), and
// every box is printed.
#include "app/CommandLine.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "modem/GprsConnectionTest.h"
#include "platform/Elevation.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/WapLink.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr unsigned kChildWaitMs = 120000;

tarv::MessageAnswer ScriptedAnswer(const tarv::MessageBoxRequest& request) {
    std::printf("box: %s\n", request.text.c_str());
    std::fflush(stdout);
    if (request.buttons == tarv::MessageButtons::Ok)
        return tarv::MessageAnswer::Ok;
    std::ifstream in(tarv::ExecutableDirectory() + "answer");
    std::string answer;
    std::getline(in, answer);
    return answer == "Yes" ? tarv::MessageAnswer::Yes : tarv::MessageAnswer::No;
}

} // namespace

int main(int argc, char** argv) {
    tarv::SetMessageBoxHandler(ScriptedAnswer);
    if (argc == 2 && std::strcmp(argv[1], "--test-connection") == 0) {
        tarv::ProcessResult run = tarv::SystemElevator().RunElevated({"/MODEMTEST"}, kChildWaitMs);
        std::printf("child: started=%d finished=%d exit=%d\n", run.started ? 1 : 0, run.finished ? 1 : 0,
                    run.exitCode);
        std::printf("result: %s\n", tarv::ReadModemTestResult(tarv::ModemTestIniPath()).c_str());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--list-connections") == 0) {
        const tarv::WapLinkEntryPoints* waplink = tarv::LoadWapLink();
        if (waplink == nullptr)
            return 1;
        int count = waplink->rasLoadListOrComboBox(
            nullptr, 0, [](void*, int, const char* text) { std::printf("%s\n", text); });
        std::printf("count %d\n", count);
        return 0;
    }
    tarv::SetGprsConnectionTest([] { tarv::GprsConnectionTest(); });
    return tarv::RunConsole(tarv::JoinCommandLine(argc, argv), nullptr);
}
