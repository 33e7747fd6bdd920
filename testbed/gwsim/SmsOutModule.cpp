// The SMS service's sender: every request of the SMS queue goes out through the modem named by
// SMSGW.INI [SMSGW] Modem1, the way the gateway sends: one AT dialogue per queue run, the request
// removed once the modem took it or it failed for good.
#include "testbed/gwsim/MessageModules.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "platform/Clock.h"
#include "queues/MessageFiles.h"
#include "queues/SmsMessageRecord.h"
#include "testbed/gwsim/ModemDialogue.h"
#include "testbed/gwsim/MonitorModules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarv::gwsim {
namespace {

// Capacities passed to ReadProfileString for the Modem1 name, the phone number, the message text
// and the ErrorDetail values read back from a request.
constexpr std::size_t kModemNameCapacity = 1024;
constexpr std::size_t kNumberCapacity = 150;
constexpr std::size_t kDataCapacity = 8192;
constexpr std::size_t kRetryCapacity = 32;
// A Modem1 value that starts with one of these prefixes, in any letter case, names a route other
// than a local modem; the sender then leaves the queue untouched.
constexpr const char* kRouteKinds[] = {"SMPP - ", "HTTP - ", "UCP - ", "CIMD - ", "TarvSMSModem - "};

// Local time as fourteen digits (year, month, day, hour, minute, second), the form written to
// ErrorDetail FirstAttemptTime and LastRetryTime.
std::string CompactTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// Works only in the SMS role. Each tick decides whether a queue run is due; a run opens the modem
// once and sends every due request through the same dialogue. Retry times live only in retryAt_,
// so after a restart every queued request is due at once.
class SmsOutModule : public Module {
  public:
    const char* Name() const override { return "SMS sender"; }

    // The policy is read once here, from SmsPollMs, RetryMs and MaxAttempts, so a change to them
    // needs a restart.
    bool Start(Context& context) override {
        active_ = context.role == Role::Sms;
        policy_ = ReadRetryPolicy("SmsPollMs");
        return true;
    }

    void Tick(Context& context) override {
        if (!active_)
            return;
        // Modem1 is read on every tick, so a new modem takes effect without a restart; the wake
        // listener is then reopened on the new name, and an empty name leaves none open.
        std::string modem = ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", kModemNameCapacity);
        if (modem != listenedModem_) {
            wake_.Close();
            listenedModem_ = modem;
            if (!modem.empty())
                wake_.Open("SMSOut", modem);
        }
        // Wait(0) only polls. A wake runs the queue at once; otherwise a run waits for nextRunMs_,
        // e.g. a run at nowMs 5000 with pollMs 1000 makes the next due at 6000.
        bool woken = wake_.Descriptor() >= 0 && wake_.Wait(0);
        if (!woken && context.nowMs < nextRunMs_)
            return;
        // The next run is scheduled even when no local modem is set, so those ticks cost one
        // profile read but no queue scan.
        nextRunMs_ = context.nowMs + policy_.pollMs;
        if (modem.empty() || IsOtherRoute(modem))
            return;
        Run(modem, context.nowMs);
    }

    void Stop(Context&) override { wake_.Close(); }

  private:
    static bool IsOtherRoute(const std::string& modem) {
        for (const char* kind : kRouteKinds)
            if (StartsWithNoCase(modem, kind))
                return true;
        return false;
    }

    // Due means never tried, or its retry time has come. The port is opened only when something is
    // due, and a failed open or Prepare goes to the connection error file, which is emptied once
    // the modem is ready.
    void Run(const std::string& modem, std::uint64_t nowMs) {
        std::vector<std::string> due;
        for (const std::string& request : QueuedFiles(QueueDirectory(), ".REQ")) {
            auto retry = retryAt_.find(request);
            if (retry == retryAt_.end() || retry->second <= nowMs)
                due.push_back(request);
        }
        if (due.empty())
            return;
        std::string errorFile = ErrorFileName(modem, ErrorSource::Connection);
        OsError openError;
        std::string device = ModemDevicePath(modem);
        std::unique_ptr<SerialPort> port =
            device.empty() ? nullptr : OpenTermiosPort(device, SystemClock(), openError);
        if (!port) {
            SetErrorFile(errorFile, device.empty() ? "No device for modem " + modem
                                                   : "Unable to open modem " + modem + " (" + device +
                                                         "): " + std::strerror(openError.code));
            return;
        }
        ModemDialogue dialogue(std::move(port));
        std::string error;
        if (!dialogue.Prepare(error)) {
            SetErrorFile(errorFile, error);
            return;
        }
        SetErrorFile(errorFile, "");
        // Requests go in QueuedFiles' sorted path order.
        for (const std::string& request : due) {
            if (!SendOne(dialogue, modem, request, nowMs)) {
                return; // the modem stopped answering: the error file says so
            }
        }
    }

    // False when the modem failed, so that the run ends.
    bool SendOne(ModemDialogue& dialogue, const std::string& modem, const std::string& request,
                 std::uint64_t nowMs) {
        // The file can vanish between the listing and its turn.
        if (::access(request.c_str(), F_OK) != 0) {
            retryAt_.erase(request); // withdrawn meanwhile
            return true;
        }
        std::string number = ReadProfileString(request, "SMS", "PhoneNumber", "", kNumberCapacity);
        std::string data = ReadProfileString(request, "SMS", "Data", "", kDataCapacity);
        UnescapeLineBreaks(data);
        SendOutcome outcome;
        if (number.empty()) {
            outcome.result = SendResult::InvalidMessage;
            outcome.error = "no phone number";
        } else {
            outcome = dialogue.Send(number, data);
        }
        std::time_t now = std::time(nullptr);
        // Sent and InvalidMessage end the request; Refused counts an attempt; ModemFailure ends
        // the run and leaves the request queued with no attempt counted.
        switch (outcome.result) {
        case SendResult::Sent:
            Finish(request, number, modem, "OK", outcome.reference, data, now);
            AddToCounterToday("SMSSENT", 1);
            return true;
        case SendResult::InvalidMessage:
            Finish(request, number, modem, "ERROR " + outcome.error, -1, data, now);
            AddToCounterToday("SMSFAILED", 1);
            return true;
        case SendResult::Refused:
            Retry(request, number, modem, outcome.error, data, nowMs, now);
            return true;
        case SendResult::ModemFailure:
            SetErrorFile(ErrorFileName(modem, ErrorSource::Connection), outcome.error);
            return false;
        }
        return true;
    }

    void Retry(const std::string& request, const std::string& number, const std::string& modem,
               const std::string& error, const std::string& data, std::uint64_t nowMs, std::time_t now) {
        // The stored RetryCount plus one. With maxAttempts 3: stored 0 gives 1 and a retry, stored
        // 1 gives 2 and a retry, stored 2 gives 3 and the request fails, so it is refused at most
        // three times.
        unsigned attempts =
            static_cast<unsigned>(
                ParseDecimal(ReadProfileString(request, "ErrorDetail", "RetryCount", "0", kRetryCapacity))) +
            1;
        if (attempts >= policy_.maxAttempts) {
            Finish(request, number, modem, error, -1, data, now);
            AddToCounterToday("SMSFAILED", 1);
            return;
        }
        // Written only on the first refusal, so it keeps the time of the first attempt.
        if (ReadProfileString(request, "ErrorDetail", "FirstAttemptTime", "", kRetryCapacity).empty())
            WriteProfileString(request, "ErrorDetail", "FirstAttemptTime", CompactTime(now));
        WriteProfileString(request, "ErrorDetail", "LastRetryTime", CompactTime(now));
        WriteProfileString(request, "ErrorDetail", "LastErrorInfo", LogField(error));
        WriteProfileString(request, "ErrorDetail", "RetryCount", std::to_string(attempts));
        AddToCounterToday("SMSRETRY", 1);
        // Until this time passes, Run skips the request even when a wake comes.
        retryAt_[request] = nowMs + policy_.retryMs;
    }

    void Finish(const std::string& request, const std::string& number, const std::string& modem,
                const std::string& result, int reference, const std::string& data, std::time_t now) {
        // Columns: time, queue name without extension, number, modem, result, modem reference
        // (empty when there is none), text; LogField keeps each column free of commas and line
        // breaks.
        std::string line = LogTime(now) + "," + LogField(QueuedBaseName(request)) + "," + LogField(number) +
                           "," + LogField(modem) + "," + LogField(result) + "," +
                           (reference >= 0 ? std::to_string(reference) : std::string()) + "," +
                           LogField(data);
        AppendLogLine(SmsOutLogFileNameFor(now), line);
        ::unlink(request.c_str());
        retryAt_.erase(request);
    }

    bool active_ = false;
    RetryPolicy policy_;
    WakeListener wake_;
    std::string listenedModem_;
    std::uint64_t nextRunMs_ = 0;
    std::map<std::string, std::uint64_t> retryAt_;
};

} // namespace

// An empty setting keeps the RetryPolicy default. maxAttempts is at least 1, so a configured 0
// makes the first refusal final.
RetryPolicy ReadRetryPolicy(const char* pollKey) {
    RetryPolicy policy;
    auto read = [&](const char* key, unsigned fallback) {
        std::string value = SimulatorSetting(key);
        return value.empty() ? fallback : static_cast<unsigned>(ParseDecimal(value));
    };
    policy.pollMs = read(pollKey, policy.pollMs);
    policy.retryMs = read("RetryMs", policy.retryMs);
    policy.maxAttempts = std::max(1u, read("MaxAttempts", policy.maxAttempts));
    return policy;
}

std::string LogTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Commas become semicolons and control characters become spaces, so a record stays on one line,
// e.g. "a,b" followed by CR LF becomes "a;b" followed by two spaces.
std::string LogField(std::string_view value) {
    std::string field(value);
    for (char& c : field) {
        if (c == ',')
            c = ';';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return field;
}

// The name is relative to the program data directory. O_APPEND puts each line at the current end;
// the result is true only when the whole line was written and the close succeeded.
bool AppendLogLine(const std::string& fileName, const std::string& line) {
    std::string path = GetProgramDataDirectory() + fileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
    if (fd < 0)
        return false;
    std::string text = line + "\r\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

// Scans the queue and its direct subfolders only, one level deep; lstat means symbolic links are
// neither followed nor listed. queue must end with '/', as names are appended to it directly. Dot
// names are skipped, and the extension is matched in any letter case.
std::vector<std::string> QueuedFiles(const std::string& queue, std::string_view extension) {
    std::vector<std::string> files;
    std::vector<std::string> folders = {queue};
    if (DIR* dir = ::opendir(queue.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            struct stat st {};
            if (name[0] != '.' && ::lstat((queue + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                folders.push_back(queue + name + "/");
        }
        ::closedir(dir);
    }
    for (const std::string& folder : folders) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                struct stat st {};
                if (name[0] != '.' && EndsWithNoCase(name, extension) &&
                    ::lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    files.push_back(folder + name);
            }
            ::closedir(dir);
        }
    }
    // Plain byte order of the full paths sets the send order.
    std::sort(files.begin(), files.end());
    return files;
}

// "/q/A1.REQ" gives "A1"; a name with no dot stays whole, and a path with no slash is taken from
// its start.
std::string QueuedBaseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.find_last_of('.'));
}

std::unique_ptr<Module> MakeSmsOutModule() {
    return std::make_unique<SmsOutModule>();
}

} // namespace tarv::gwsim
