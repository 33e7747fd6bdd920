#pragma once
// An in-process modem for the modem logic's tests: ports opened on it record every command the
// host completes (the text before "\r", or "<ESC>" for a lone escape) and answer from per-command
// reply queues. A queue's last reply repeats; an empty reply means the modem says nothing. Every
// read records the wait it was given, with the command it followed, so tests can check how long
// each step is willing to wait.

#include "ScriptedMessageBoxes.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Serial.h"
#include "platform/WaitCursor.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarv::testing {

inline constexpr char kOk[] = "\r\nOK\r\n";
inline constexpr char kError[] = "\r\nERROR\r\n";
inline constexpr char kPrompt[] = "\r\n> ";

// A fake clock that remembers every pause longer than the read polling's millisecond.
class PauseClock : public FakeClock {
  public:
    void SleepMs(std::uint32_t ms) override {
        FakeClock::SleepMs(ms);
        if (ms > 1)
            pauses.push_back(ms);
    }
    int Count(std::uint32_t ms) const {
        return static_cast<int>(std::count(pauses.begin(), pauses.end(), ms));
    }
    std::vector<std::uint32_t> pauses;
};

struct FakeModem {
    explicit FakeModem(Clock& clockToUse) : clock(clockToUse) {}

    // Replies to command (without its "\r"), one per time it is sent; the last one repeats.
    void On(const std::string& command, std::vector<std::string> replies) {
        this->replies[command] = std::deque<std::string>(replies.begin(), replies.end());
    }

    // An ideal PDU-mode modem: registered, no PIN, SMS service granted, prompts for a message.
    void ScriptIdeal() {
        On("ATE0V1", {kOk});
        On("AT", {kOk});
        On("AT+CFUN?", {"\r\n+CFUN: 1\r\n\r\nOK\r\n"});
        On("AT+CFUN=1", {kOk});
        On("AT+CPIN?", {"\r\n+CPIN: READY\r\n\r\nOK\r\n"});
        On("AT+COPS?", {"\r\n+COPS: 0,0,\"TEST NET\"\r\n\r\nOK\r\n"});
        On("AT+CPMS?", {"\r\n+CPMS: \"SM\",0,30,\"SM\",0,30,\"SM\",0,30\r\n\r\nOK\r\n"});
        On("AT+CSMS=0", {"\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"});
        On("AT+CMGF=0", {kOk});
        On("AT+CMGF=1", {kOk});
        On("AT+CMGS=86", {kPrompt});
        On("AT+CMGS=\"123456789\"", {kPrompt});
    }

    // The write of the final "\r" of the occurrence-th sending of command fails.
    void FailSend(const std::string& command, int occurrence) { failSends[command].insert(occurrence); }

    int Count(const std::string& command) const {
        return static_cast<int>(std::count(commands.begin(), commands.end(), command));
    }
    bool Sent(const std::string& command) const { return Count(command) > 0; }
    // Position of the first sending of command at or after from; -1 when absent.
    int IndexOf(const std::string& command, int from = 0) const {
        for (std::size_t i = static_cast<std::size_t>(from); i < commands.size(); ++i) {
            if (commands[i] == command)
                return static_cast<int>(i);
        }
        return -1;
    }

    bool Answers() const {
        if (!awake)
            return false;
        return answerSpeeds.empty() || answerSpeeds.count(speed) > 0;
    }

    void Complete(const std::string& command) {
        commands.push_back(command);
        times.push_back(clock.NowMs());
        readPending = true;
        if (!wakeCommand.empty() && command == wakeCommand)
            awake = true;
        if (!Answers())
            return;
        auto found = replies.find(command);
        if (found == replies.end() || found->second.empty())
            return;
        output += found->second.front();
        if (found->second.size() > 1)
            found->second.pop_front();
    }

    Clock& clock;
    std::map<std::string, std::deque<std::string>> replies;
    std::map<std::string, std::set<int>> failSends;
    std::map<std::string, int> sendCounts;
    std::vector<std::string> commands;
    std::vector<std::uint64_t> times; // the clock when each command was completed
    std::string partial;
    std::string output;
    std::set<unsigned> answerSpeeds; // empty: answers at any speed
    std::string wakeCommand;         // when set, the modem is deaf until this command arrives
    bool awake = true;
    unsigned speed = 0;
    std::vector<unsigned> speedsSet;
    CommTimeouts timeouts{};
    std::vector<CommTimeouts> timeoutsSet;
    bool terminal = true;     // false: sizing the queues fails
    bool lineState = true;    // false: reading the line state fails
    bool stallWrites = false; // writes take nothing and time out
    bool readFails = false;
    std::size_t pieceBytes = 0; // when set, a read takes at most this many bytes
    // Each completed command with the wait of the first read after it, in milliseconds (a
    // command that no read followed has none).
    std::vector<std::pair<std::string, std::uint32_t>> readWaits;
    bool readPending = false;
    int clearErrors = 0;
    int portsOpen = 0;
};

class FakePort : public SerialPort {
  public:
    explicit FakePort(FakeModem& modem) : modem_(modem) { ++modem_.portsOpen; }
    ~FakePort() override { --modem_.portsOpen; }

    bool SetupQueues(std::size_t, std::size_t) override { return modem_.terminal || Fail(ENOTTY); }
    bool GetLineSettings(LineSettings& settings) override {
        if (!modem_.lineState)
            return Fail(ENOTTY);
        settings.baud = modem_.speed;
        return true;
    }
    bool SetLineSettings(const LineSettings& settings) override {
        modem_.speed = settings.baud;
        modem_.speedsSet.push_back(settings.baud);
        return true;
    }
    bool AcceptsSpeed(unsigned baud) override { return IsSupportedSpeed(baud); }
    void SetTimeouts(const CommTimeouts& timeouts) override {
        modem_.timeouts = timeouts;
        modem_.timeoutsSet.push_back(timeouts);
    }
    long Write(const char* data, std::size_t size, std::uint32_t waitMs) override {
        if (modem_.stallWrites) {
            modem_.clock.SleepMs(waitMs);
            return 0;
        }
        for (std::size_t i = 0; i < size; ++i) {
            char c = data[i];
            if (c == '\x1b' && modem_.partial.empty()) {
                modem_.Complete("<ESC>");
                continue;
            }
            if (c != '\r') {
                modem_.partial += c;
                continue;
            }
            std::string command = std::move(modem_.partial);
            modem_.partial.clear();
            int occurrence = ++modem_.sendCounts[command];
            auto failing = modem_.failSends.find(command);
            if (failing != modem_.failSends.end() && failing->second.count(occurrence)) {
                Fail(EIO);
                return i > 0 ? static_cast<long>(i) : -1;
            }
            modem_.Complete(command);
        }
        return static_cast<long>(size);
    }
    long Read(char* buffer, std::size_t size, std::uint32_t waitMs) override {
        // Reads of 0 ms only drop stale input before a command.
        if (waitMs > 0 && modem_.readPending) {
            modem_.readWaits.emplace_back(modem_.commands.back(), waitMs);
            modem_.readPending = false;
        }
        if (modem_.readFails) {
            Fail(EIO);
            return -1;
        }
        std::size_t n = std::min(size, modem_.output.size());
        if (modem_.pieceBytes > 0)
            n = std::min(n, modem_.pieceBytes);
        modem_.output.copy(buffer, n);
        modem_.output.erase(0, n);
        return static_cast<long>(n);
    }
    void ClearErrors() override { ++modem_.clearErrors; }
    OsError LastError() const override { return error_; }

  private:
    bool Fail(int code) {
        error_ = {"fake", code};
        return false;
    }
    FakeModem& modem_;
    OsError error_;
};

// Opens fake modems by device path. A modem open elsewhere is busy; failOpens lists the opens
// (counted from 1 over the opener's life) that fail with failCode.
class FakeOpener : public SerialPortOpener {
  public:
    void Add(const std::string& path, FakeModem& modem) { modems_[path] = &modem; }
    std::unique_ptr<SerialPort> Open(const std::string& devicePath, OsError& error) override {
        ++opens;
        paths.push_back(devicePath);
        auto found = modems_.find(devicePath);
        if (found == modems_.end()) {
            error = {"open", ENOENT};
            return nullptr;
        }
        if (failOpens.count(opens) || found->second->portsOpen > 0) {
            error = {"flock", failOpens.count(opens) ? failCode : EBUSY};
            return nullptr;
        }
        return std::make_unique<FakePort>(*found->second);
    }

    int opens = 0;
    std::vector<std::string> paths;
    std::set<int> failOpens;
    int failCode = EBUSY;

  private:
    std::map<std::string, FakeModem*> modems_;
};

} // namespace tarv::testing
