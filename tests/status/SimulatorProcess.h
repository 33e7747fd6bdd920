#pragma once
// A gateway simulator run directly (without a supervisor) from a copy beside a temporary site, so
// that it finds that site as its own. Ended by its process id when the test ends, pass or fail.

#include "platform/Process.h"
#include "testbed/site/SiteTools.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>

namespace tarv::testing {

class SimulatorProcess {
  public:
    // Copies program (a file of the build's bin directory) into siteRoot, beside a tarvsms.conf
    // naming the site's data directory (so that a system-wide configuration is never used), and
    // starts it there.
    SimulatorProcess(const std::string& siteRoot, const std::string& program) {
        std::string copy = siteRoot + program;
        std::ofstream(siteRoot + "tarvsms.conf") << "[Directories]\nProgramData=" << siteRoot << "data/\n";
        OsError error;
        if (site::PlaceProgram(std::string(TARV_BIN_DIR) + "/" + program, copy))
            pid_ = StartProcess({copy}, ProcessOptions{}, error);
    }
    ~SimulatorProcess() { Stop(); }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool Running() const { return pid_ > 0; }

    // Asks it to end (SIGTERM), waits up to 20 s, then kills it. True when it ended on request.
    bool Stop() {
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGTERM);
        bool ended = site::WaitForChild(pid_, std::chrono::seconds(20)).has_value();
        if (!ended) {
            ::kill(pid_, SIGKILL);
            site::WaitForChild(pid_, std::chrono::seconds(20));
        }
        pid_ = -1;
        return ended;
    }

  private:
    pid_t pid_ = -1;
};

// Polls condition until it holds or the (generous) limit passes.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
    return site::WaitUntil(condition, limit);
}

} // namespace tarv::testing
