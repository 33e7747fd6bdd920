/*
 * Runs the console's own executable with administrator rights through the configured elevation
 * command, and checks whether such a command's program exists. RunElevated builds the argument
 * list from the command's words, this executable's path and the caller's arguments, then waits for
 * it through RunAndWait.
 */
#include "platform/Elevation.h"

#include "platform/PlatformConfig.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tarv {
namespace {

bool IsExecutableFile(const std::string& path) {
    // Needs a regular file that this process may execute; a directory with the execute bit does
    // not count.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

class ConfiguredElevator : public Elevator {
  public:
    bool Available() override { return CommandAvailable(GetPlatformConfig().elevateCommand); }

    ProcessResult RunElevated(const std::vector<std::string>& arguments, unsigned timeoutMs) override {
        std::vector<std::string> argv = SplitCommandLine(GetPlatformConfig().elevateCommand);
        // An elevation command with no words yields a default ProcessResult without starting
        // anything.
        if (argv.empty())
            return {};
        argv.push_back(ExecutablePath());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunAndWait(argv, timeoutMs);
    }
};

} // namespace

bool CommandAvailable(const std::string& command) {
    std::vector<std::string> words = SplitCommandLine(command);
    if (words.empty() || words[0].empty())
        return false;
    const std::string& program = words[0];
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program);
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Using <= visits the element after a trailing colon. With PATH "/usr/bin:" (9 bytes), the
    // loop tries "/usr/bin", then the empty element as "."; start becomes 10 and the loop ends.
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        std::string dir = directories.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (IsExecutableFile(dir + "/" + program))
            return true;
        start = end + 1;
    }
    return false;
}

Elevator& SystemElevator() {
    static ConfiguredElevator elevator;
    return elevator;
}

} // namespace tarv
