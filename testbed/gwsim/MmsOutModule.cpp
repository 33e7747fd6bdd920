// The MMSC service's sender: every complete MMS of the MMS queue (a .MMS message file with its .INI
// control file) goes to the MMS server of its route, VASPOUT/<route>/VASP.INI [VASP] Server in the
// program-data directory, as an HTTP POST of the encoded message with its recipient put in.
#include "testbed/gwsim/MessageModules.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "queues/MessageFiles.h"
#include "testbed/gwsim/MmsHttp.h"
#include "testbed/gwsim/MonitorModules.h"
#include "testbed/pdu/MmsPdu.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>
#include <vector>

namespace tarv::gwsim {
namespace {

// The capacity passed to ReadProfileString for the message ID, recipient and server values.
constexpr std::size_t kValueCapacity = 500;
constexpr std::size_t kRetryCapacity = 32;
// A message file larger than 1 MiB counts as unreadable and is finished with an error instead of
// being sent.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr const char kTypeMarker[] = "/TYPE=";
constexpr const char kVaspPrefix[] = "VASP:";

// The complete messages of the queue: a message file with its control file.
std::vector<std::string> QueuedMessages(const std::string& queue) {
    // A .MMS file whose control file does not exist yet is left out of this scan and picked up on
    // a later one.
    std::vector<std::string> messages = QueuedFiles(queue, ".MMS");
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const std::string& path) {
                                      return ::access(MmsControlFilePath(path).c_str(), F_OK) != 0;
                                  }),
                   messages.end());
    return messages;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The file is read whole before its size is checked against kMaxMessageBytes.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes.size() <= kMaxMessageBytes;
}

class MmsOutModule : public Module {
  public:
    const char* Name() const override { return "MMS sender"; }

    bool Start(Context& context) override {
        // Only the MMSC role sends; in every other role no wake listener is opened and each Tick
        // returns at once.
        active_ = context.role == Role::Mmsc;
        if (active_) {
            policy_ = ReadRetryPolicy("MmsPollMs");
            wake_.Open("VASPOut", kTestMmsRoute);
        }
        return true;
    }

    void Tick(Context& context) override {
        if (!active_)
            return;
        // A wake starts a scan at once. Without one, scans run every pollMs: with the default
        // 2000, a scan at 10000 ms sets the next to 12000 ms.
        bool woken = wake_.Descriptor() >= 0 && wake_.Wait(0);
        if (!woken && context.nowMs < nextRunMs_)
            return;
        nextRunMs_ = context.nowMs + policy_.pollMs;
        for (const std::string& message : QueuedMessages(VaspQueueDirectory())) {
            auto retry = retryAt_.find(message);
            // Failed messages wait in retryAt_ until their time comes. The map lives only in
            // memory, so after a restart every queued message is tried on the first scan.
            if (retry == retryAt_.end() || retry->second <= context.nowMs)
                SendOne(message, context.nowMs);
        }
    }

    void Stop(Context&) override { wake_.Close(); }

  private:
    void SendOne(const std::string& message, std::uint64_t nowMs) {
        std::string control = MmsControlFilePath(message);
        // The log names the message by [Routing] MessageID, or by its file's base name when that
        // value is absent.
        std::string id = ReadProfileString(control, "Routing", "MessageID", "", kValueCapacity);
        if (id.empty())
            id = QueuedBaseName(message);
        std::string recipient = ReadProfileString(control, "Recipients", "Recip1", "", kValueCapacity);
        // Example: Recip1=+4912345/TYPE=VASP:alpha gives address "+4912345", type "VASP:alpha" and
        // route "alpha". Without "/TYPE=", the whole value is the address and the route stays
        // empty, so the message is skipped on every scan.
        std::size_t marker = FindNoCase(recipient, kTypeMarker);
        std::string address = recipient.substr(0, marker);
        std::string type =
            marker == std::string::npos ? "" : recipient.substr(marker + std::strlen(kTypeMarker));
        std::string route = FindNoCase(type, kVaspPrefix) == 0 ? type.substr(std::strlen(kVaspPrefix)) : "";
        std::time_t now = std::time(nullptr);
        // Only messages for a VASP route are this sender's; the others wait for senders the
        // simulator does not have (and keep the queue's other messages where tests put them).
        if (route.empty() || address.empty())
            return;
        std::string routeErrorFile = ErrorFileName(route, ErrorSource::MmscRoute);
        std::string server = ReadProfileString(GetProgramDataDirectory() + "VASPOUT/" + route + "/VASP.INI",
                                               "VASP", "Server", "", kValueCapacity);
        // A route without a server sets the route's error file and retries after retryMs without
        // counting an attempt.
        if (server.empty()) {
            SetErrorFile(routeErrorFile, "No MMS server configured for route " + route);
            retryAt_[message] = nowMs + policy_.retryMs;
            return;
        }
        std::string bytes;
        if (!ReadWhole(message, bytes)) {
            Finish(message, address, route, "ERROR message file cannot be read", id, 0, now);
            return;
        }
        // pdu::WithRecipient puts the address into the encoded message, always marked as a PLMN
        // address.
        std::string encoded = pdu::WithRecipient(bytes, address + "/TYPE=PLMN");
        MmsPostResult posted = PostMms(server, encoded);
        // An unreachable server also retries without counting an attempt, so such a message waits
        // for as long as no server answers.
        if (!posted.connected) {
            SetErrorFile(routeErrorFile, posted.error);
            retryAt_[message] = nowMs + policy_.retryMs;
            return;
        }
        // Any answer from the server clears the route's error file, even an answer that refuses
        // the message.
        SetErrorFile(routeErrorFile, "");
        if (posted.accepted) {
            Finish(message, address, route, "OK", id, encoded.size(), now);
            AddToCounterToday("MMSOUT-VASP", 1);
            return;
        }
        // Attempts are RetryCount from the control file plus this one. With MaxAttempts 3, a
        // refusal at RetryCount 2 makes 3 and fails the message for good, while at RetryCount 0 it
        // writes back 1 and waits retryMs.
        unsigned attempts = static_cast<unsigned>(ParseDecimal(
                                ReadProfileString(control, "Routing", "RetryCount", "0", kRetryCapacity))) +
                            1;
        if (attempts >= policy_.maxAttempts) {
            Finish(message, address, route, "ERROR " + posted.error, id, encoded.size(), now);
            return;
        }
        WriteProfileString(control, "Routing", "LastErrorInfo", LogField(posted.error));
        WriteProfileString(control, "Routing", "RetryCount", std::to_string(attempts));
        retryAt_[message] = nowMs + policy_.retryMs;
    }

    // The log line first, then the files: whoever sees the message gone finds its line.
    void Finish(const std::string& message, const std::string& address, const std::string& route,
                const std::string& result, const std::string& id, std::size_t size, std::time_t now) {
        // The fields are the time, OUT, an empty field, address, route, result, message ID, and
        // the size of the encoded message (0 when the file could not be read).
        std::string line = LogTime(now) + ",OUT,," + LogField(address) + "," + LogField(route) + "," +
                           LogField(result) + "," + LogField(id) + "," + std::to_string(size);
        AppendLogLine(MmscLogFileNameFor(now), line);
        ::unlink(message.c_str());
        ::unlink(MmsControlFilePath(message).c_str());
        // The message's retry time goes with it, so a new file of the same name is tried without
        // delay.
        retryAt_.erase(message);
    }

    bool active_ = false;
    RetryPolicy policy_;
    WakeListener wake_;
    std::uint64_t nextRunMs_ = 0;
    std::map<std::string, std::uint64_t> retryAt_;
};

} // namespace

std::unique_ptr<Module> MakeMmsOutModule() {
    return std::make_unique<MmsOutModule>();
}

} // namespace tarv::gwsim
