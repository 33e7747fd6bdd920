// The SMS service's hold on its modem, and the hand-over of the modem for a data-connection test
// (the protocol is in libs/waplink/ModemHandOver.h). Switched on by [Simulator] HoldModem=Yes in
// tarvsms.conf: the simulator then keeps the port of SMSGW.INI [SMSGW] Modem1 open and locked,
// as the service does. [Simulator] HandOver=Yes (default), Refuse or Ignore says how it answers a
// request; [Simulator] ModemLeaseSeconds (default 300) how long it lends the modem at most.
#include "testbed/gwsim/Simulator.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "libs/waplink/ModemHandOver.h"
#include "platform/LocalSocket.h"
#include "platform/Serial.h"
#include "testbed/gwsim/ModemDialogue.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

using namespace tarv::waplink;

constexpr std::size_t kValueCapacity = 260;
constexpr unsigned long kDefaultLeaseSeconds = 300;
constexpr std::size_t kRequestMax = 64;

enum class HandOverAnswer { Grant, Refuse, Ignore };

class ModemHandOverModule : public Module {
  public:
    const char* Name() const override { return "modem hand-over"; }

    bool Start(Context& context) override {
        if (context.role != Role::Sms || !IsYes(SimulatorSetting("HoldModem", "")))
            return true;
        modem_ = ReadProfileString(SmsIniPath(), "SMSGW", "Modem1", "", kValueCapacity);
        if (modem_.empty())
            return true;
        node_ = ModemDevicePath(modem_);
        std::string answer = SimulatorSetting("HandOver", "Yes");
        answer_ = ::strcasecmp(answer.c_str(), "Refuse") == 0   ? HandOverAnswer::Refuse
                  : ::strcasecmp(answer.c_str(), "Ignore") == 0 ? HandOverAnswer::Ignore
                                                                : HandOverAnswer::Grant;
        unsigned long lease = ParseDecimal(SimulatorSetting("ModemLeaseSeconds", ""));
        leaseMs_ = (lease != 0 ? lease : kDefaultLeaseSeconds) * 1000;
        TakeModem();
        return Listen();
    }

    void Tick(Context& context) override {
        if (listenFd_ < 0)
            return;
        if (!handedOver_ && !port_)
            TakeModem();
        AcceptClient();
        if (clientFd_ < 0)
            return;
        if (handedOver_ && context.nowMs >= leaseEndMs_) {
            // Lent too long: the console may have hung. The service takes its modem back.
            TakeBack();
            return;
        }
        std::string request;
        bool closed = false;
        ReadRequest(request, closed);
        if (closed) {
            if (handedOver_)
                TakeBack(); // the console ended without giving the modem back
            else
                DropClient();
            return;
        }
        if (request == kAllocateLine && !handedOver_) {
            if (answer_ == HandOverAnswer::Refuse) {
                Send(kRefusedLine);
                DropClient();
            } else if (answer_ == HandOverAnswer::Grant) {
                port_.reset();
                handedOver_ = true;
                leaseEndMs_ = context.nowMs + leaseMs_;
                Send(kGrantedLine);
            }
        } else if (request == kReleaseLine && handedOver_) {
            TakeBack();
        }
    }

    void Stop(Context&) override {
        DropClient();
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
            if (path_[0] != '@')
                ::unlink(path_.c_str());
        }
        port_.reset();
    }

  private:
    void TakeModem() {
        OsError error;
        port_ = OpenTermiosPort(node_, SystemClock(), error);
    }

    // Reopens the port and tells the console, which is waiting for that, then ends the hand-over.
    void TakeBack() {
        handedOver_ = false;
        TakeModem();
        Send(kRetakenLine);
        DropClient();
    }

    bool Listen() {
        path_ = waplink::HandOverSocketPath(modem_);
        sockaddr_un address{};
        socklen_t length = LocalSocketAddress(path_, address);
        if (path_[0] != '@') {
            ::mkdir((GetProgramDataDirectory() + "wake/").c_str(), 0775);
            ::unlink(path_.c_str());
        }
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listenFd_, 4) != 0) {
            std::fprintf(stderr, "gateway simulator: hand-over socket %s: %s\n", path_.c_str(),
                         std::strerror(errno));
            return false;
        }
        if (path_[0] != '@')
            ::chmod(path_.c_str(), 0666);
        return true;
    }

    void AcceptClient() {
        for (;;) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            if (clientFd_ >= 0) {
                // One hand-over at a time: the modem is lent already.
                ::send(fd, kRefusedLine, std::strlen(kRefusedLine), MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            clientFd_ = fd;
            pending_.clear();
        }
    }

    void ReadRequest(std::string& request, bool& closed) {
        char c = 0;
        for (;;) {
            ssize_t n = ::recv(clientFd_, &c, 1, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                closed = true;
                return;
            }
            if (n < 0)
                return;
            pending_ += c;
            if (c == '\n' || pending_.size() >= kRequestMax) {
                request = pending_;
                pending_.clear();
                return;
            }
        }
    }

    void Send(const char* line) {
        if (clientFd_ >= 0)
            ::send(clientFd_, line, std::strlen(line), MSG_NOSIGNAL);
    }

    void DropClient() {
        if (clientFd_ >= 0)
            ::close(clientFd_);
        clientFd_ = -1;
        pending_.clear();
    }

    std::string modem_;
    std::string node_;
    std::string path_;
    HandOverAnswer answer_ = HandOverAnswer::Grant;
    std::uint64_t leaseMs_ = kDefaultLeaseSeconds * 1000;
    std::uint64_t leaseEndMs_ = 0;
    std::unique_ptr<SerialPort> port_;
    bool handedOver_ = false;
    int listenFd_ = -1;
    int clientFd_ = -1;
    std::string pending_;
};

} // namespace

std::unique_ptr<Module> MakeModemHandOverModule() {
    return std::make_unique<ModemHandOverModule>();
}

} // namespace tarv::gwsim
