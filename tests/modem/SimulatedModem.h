#pragma once
// Runs the modem simulator for one test and ends it when the test ends, pass or fail. Also a
// clock that runs faster than real time, so the modem test's long waits pass quickly while the
// simulator still answers in real time.

#include "FastClock.h"
#include "platform/Clock.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarv::testing {

class SimulatedModem {
  public:
    explicit SimulatedModem(const std::vector<std::string>& options) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = {std::string(TARV_BIN_DIR) + "/modemsim"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
        if (pid_ > 0)
            slavePath_ = ReadFirstLine();
    }
    ~SimulatedModem() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (output_ >= 0)
            ::close(output_);
    }
    SimulatedModem(const SimulatedModem&) = delete;
    SimulatedModem& operator=(const SimulatedModem&) = delete;

    // The pseudo-terminal the simulated modem sits behind; empty when it did not start.
    const std::string& SlavePath() const { return slavePath_; }
    pid_t Pid() const { return pid_; }

  private:
    std::string ReadFirstLine() {
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd in{output_, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            char c;
            ssize_t n = ::read(output_, &c, 1);
            if (n <= 0)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string slavePath_;
};

} // namespace tarv::testing
