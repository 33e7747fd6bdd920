// modemsim: a GSM modem on a pseudo-terminal. It prints the slave side's path on its first line
// of output; whoever opens that path talks AT commands to the simulated modem. The modem reads
// the line speed the slave side set (tcgetattr on the master), so it can answer at one speed
// only. It ends on SIGTERM, SIGINT or SIGHUP, and when the process that started it ends (unless
// --no-parent-watch is given, for a simulator that should outlive the script that started it).
//
// Options (see ModemProfile.h): --speed N, --silent, --text-only, --pin PIN, --radio-off,
// --register-after N, --reject-csms, --cmgs prompt|ok|error, --cms-error CODE,
// --storage-errors N, --reset cfun|e2reset|bang|none, --log FILE (appends every command),
// --packet-data FILE (the packet-data network and the data interface to bring up);
// --link PATH makes PATH a symbolic link to the slave side while the simulator runs, so a fixed
// tarvsms.conf can name it; --no-parent-watch; --pieces N[:MS] writes every answer N bytes at a
// time with MS milliseconds (default 30) between the pieces, as slow lines and USB modems do;
// --refuse-messages (a message body is answered with +CMS ERROR CODE), --smsc NUMBER (what
// AT+CSCA? reports); --messages FILE appends one line per message body ended with Ctrl-Z: "OK" or
// "ERROR", the number, the text (CR, LF and TAB written as \r, \n, \t) and the body as received,
// separated by TABs.

#include "platform/Process.h"
#include "testbed/modemsim/ModemProfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPollMs = 200;
constexpr int kWriteWaitMs = 1000;
constexpr std::size_t kReadChunk = 4096;

volatile std::sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
}

unsigned BaudOf(speed_t speed) {
    struct Entry {
        speed_t speed;
        unsigned baud;
    };
    static constexpr Entry kRates[] = {
        {B1200, 1200},     {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
        {B38400, 38400},   {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
        {B921600, 921600}, {B300, 300},     {B600, 600},       {B1800, 1800},
    };
    for (const Entry& entry : kRates) {
        if (entry.speed == speed)
            return entry.baud;
    }
    return 0;
}

// Writes all of data to the master; a host that reads nothing for a second loses the rest, as
// a modem's output would be lost on a line nobody listens to.
void WriteAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, kWriteWaitMs) <= 0)
            return;
    }
}

// One line of the messages file holds one field per TAB: line ends and TABs are written escaped.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// How answers go out: whole, or in pieces with a pause between them.
struct Pacing {
    std::size_t pieceBytes = 0; // 0: whole
    int gapMs = 30;
};

bool ParsePacing(const std::string& text, Pacing& pacing) {
    char* end = nullptr;
    unsigned long bytes = std::strtoul(text.c_str(), &end, 10);
    if (end == text.c_str() || bytes == 0 || bytes > 4096)
        return false;
    pacing.pieceBytes = bytes;
    if (*end == '\0')
        return true;
    if (*end != ':')
        return false;
    const char* gap = end + 1;
    long ms = std::strtol(gap, &end, 10);
    if (end == gap || *end != '\0' || ms < 0 || ms > 10000)
        return false;
    pacing.gapMs = static_cast<int>(ms);
    return true;
}

void WriteAnswer(int fd, const std::string& data, const Pacing& pacing) {
    if (pacing.pieceBytes == 0) {
        WriteAll(fd, data);
        return;
    }
    for (std::size_t at = 0; at < data.size(); at += pacing.pieceBytes) {
        if (at > 0) {
            timespec gap{pacing.gapMs / 1000, (pacing.gapMs % 1000) * 1000000L};
            while (::nanosleep(&gap, &gap) != 0 && errno == EINTR && !stopRequested) {
            }
        }
        WriteAll(fd, std::string_view(data).substr(at, pacing.pieceBytes));
    }
}

// The longest an "ip" call is waited for.
constexpr unsigned kIpWaitMs = 20000;

// Runs "ip" with the arguments and waits for it; the data interface lives in the namespace the
// simulator was started in.
void RunIp(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    if (!tarv::RunAndWait(args, kIpWaitMs).started)
        std::fprintf(stderr, "modemsim: cannot run ip\n");
}

// Brings the data interface up with its address when a context is activated, and down again.
void SetDataLink(const tarv::modemsim::PacketDataProfile& network, bool up) {
    if (network.dataInterface.empty())
        return;
    if (up) {
        if (!network.dataAddress.empty())
            RunIp({"addr", "replace", network.dataAddress, "dev", network.dataInterface});
        RunIp({"link", "set", "dev", network.dataInterface, "up"});
    } else {
        RunIp({"link", "set", "dev", network.dataInterface, "down"});
        RunIp({"addr", "flush", "dev", network.dataInterface});
    }
}

void Usage() {
    std::fprintf(stderr, "usage: modemsim [--speed N] [--silent] [--text-only] [--pin PIN] [--radio-off]\n"
                         "                [--register-after N] [--reject-csms] [--cmgs prompt|ok|error]\n"
                         "                [--cms-error CODE] [--storage-errors N]\n"
                         "                [--reset cfun|e2reset|bang|none] [--log FILE]\n"
                         "                [--packet-data FILE] [--link PATH] [--no-parent-watch]\n"
                         "                [--pieces N[:MS]] [--refuse-messages] [--smsc NUMBER]\n"
                         "                [--messages FILE]\n");
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarv::modemsim;
    std::vector<std::string> args;
    std::string linkPath, messagesPath;
    bool watchParent = true;
    Pacing pacing;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-parent-watch") {
            watchParent = false;
        } else if (arg == "--pieces" && i + 1 < argc) {
            if (!ParsePacing(argv[++i], pacing)) {
                std::fprintf(stderr, "modemsim: --pieces wants N or N:MS\n");
                Usage();
                return 2;
            }
        } else if (arg == "--link" && i + 1 < argc) {
            linkPath = argv[++i];
        } else if (arg.rfind("--link=", 0) == 0) {
            linkPath = arg.substr(7);
        } else if (arg == "--messages" && i + 1 < argc) {
            messagesPath = argv[++i];
        } else {
            args.push_back(arg);
        }
    }
    ModemProfile profile;
    std::string logFile, error;
    if (!ParseProfileOptions(args, profile, logFile, error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.c_str());
        Usage();
        return 2;
    }

    // The simulator must not outlive the test or script that started it.
    if (watchParent)
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (watchParent && ::getppid() == 1)
        return 0;

    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("modemsim: pseudo-terminal");
        return 1;
    }
    char slavePath[128];
    if (::ptsname_r(master, slavePath, sizeof slavePath) != 0) {
        std::perror("modemsim: ptsname");
        return 1;
    }
    // Holding the slave side open keeps its settings between the host's opens and keeps reads
    // on the master from failing while no host has the line open.
    int slave = ::open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("modemsim: open slave");
        return 1;
    }
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        if (::symlink(slavePath, linkPath.c_str()) != 0) {
            std::perror("modemsim: link");
            return 1;
        }
    }
    std::printf("%s\n", slavePath);
    std::fflush(stdout);

    FILE* log = logFile.empty() ? nullptr : std::fopen(logFile.c_str(), "a");
    FILE* messages = messagesPath.empty() ? nullptr : std::fopen(messagesPath.c_str(), "a");
    AtInterpreter modem(profile);
    modem.SetDataLinkHandler([&profile](bool up) { SetDataLink(profile.packetData, up); });
    std::size_t logged = 0, recorded = 0;
    sigset_t waitMask;
    sigemptyset(&waitMask);
    char buffer[kReadChunk];
    while (!stopRequested) {
        pollfd in{master, POLLIN, 0};
        timespec timeout{0, kPollMs * 1000000L};
        int ready = ::ppoll(&in, 1, &timeout, &waitMask);
        if (ready <= 0)
            continue;
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        unsigned speed = 0;
        termios line{};
        if (::tcgetattr(master, &line) == 0)
            speed = BaudOf(::cfgetospeed(&line));
        std::string answer = modem.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), speed);
        WriteAnswer(master, answer, pacing);
        if (log) {
            const std::vector<std::string>& transcript = modem.Transcript();
            for (; logged < transcript.size(); ++logged)
                std::fprintf(log, "%u %s\n", speed, transcript[logged].c_str());
            std::fflush(log);
        }
        if (messages) {
            const std::vector<SentMessage>& sent = modem.Messages();
            for (; recorded < sent.size(); ++recorded)
                std::fprintf(messages, "%s\t%s\t%s\t%s\n", sent[recorded].accepted ? "OK" : "ERROR",
                             Escaped(sent[recorded].number).c_str(), Escaped(sent[recorded].text).c_str(),
                             Escaped(sent[recorded].body).c_str());
            std::fflush(messages);
        }
    }
    if (log)
        std::fclose(log);
    if (messages)
        std::fclose(messages);
    if (modem.DataLinkUp())
        SetDataLink(profile.packetData, false);
    if (!linkPath.empty())
        ::unlink(linkPath.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
