/*
 * Brings up two real web servers on loopback for a test and stops them again. Start first checks
 * that openssl and python3 can be run, then makes a temporary tree. It has openssl write a
 * self-signed localhost certificate and key into that tree. It then launches openssl s_server
 * (HTTPS) and Python's http.server (plain HTTP), each on its own free port with a log file in the
 * tree, and waits until both accept connections. Each failure in Start goes through Fail, which
 * keeps the reason for Error() and returns false. The destructor stops each server that has a
 * process id, first with SIGTERM and then, if needed, SIGKILL.
 */
#include "WebPeers.h"

#include "platform/Process.h"
#include "testbed/site/SiteTools.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv::testing {
namespace {

constexpr const char kOpenssl[] = "/usr/bin/openssl";
constexpr const char kPython[] = "/usr/bin/python3";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(10);

bool Connects(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = site::LoopbackAddress(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The server gets its own session, reads from the null device and writes its output to log. The
// OsError is not looked at; Start judges the returned process id instead.
pid_t StartServer(const std::vector<std::string>& argv, const std::string& log) {
    ProcessOptions options;
    options.ownSession = true;
    options.inputFromNull = true;
    options.outputFile = log;
    options.closeOtherDescriptors = true;
    OsError error;
    return StartProcess(argv, options, error);
}

} // namespace

// Returns false so that Start can write "return Fail(...)" for each of its failure exits.
bool WebPeers::Fail(const std::string& why) {
    error_ = why;
    return false;
}

bool WebPeers::Start() {
    for (const char* program : {kOpenssl, kPython}) {
        if (::access(program, X_OK) != 0)
            return Fail(std::string(program) + " is not installed; the reach tests need openssl and python3");
    }
    tree_ = std::make_unique<TempTree>("web");
    if (tree_->Root().empty())
        return Fail("cannot make a temporary directory");
    // The tree's root ends with "/". Dropping that last character lets every path below be built
    // as root_ + "/name".
    root_ = tree_->Root().substr(0, tree_->Root().size() - 1);
    ProcessResult made =
        RunAndWait({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", root_ + "/key.pem", "-out", root_ + "/cert.pem", "-days", "2",
                    "-subj", "/CN=localhost", "-batch"},
                   60000);
    if (!made.finished || made.exitCode != 0)
        return Fail("openssl req could not make the test certificate");

    httpsPort_ = site::FreeLoopbackPort();
    https_ = StartServer({kOpenssl, "s_server", "-accept", "127.0.0.1:" + std::to_string(httpsPort_), "-cert",
                          root_ + "/cert.pem", "-key", root_ + "/key.pem", "-www"},
                         root_ + "/https.log");
    httpPort_ = site::FreeLoopbackPort();
    http_ = StartServer({kPython, "-m", "http.server", std::to_string(httpPort_), "--bind", "127.0.0.1",
                         "--directory", root_},
                        root_ + "/http.log");
    if (https_ <= 0 || http_ <= 0)
        return Fail("the web servers could not be started");
    // Both servers must accept connections before Start reports success. The 30-second kStartLimit
    // is the figure the message quotes.
    if (!site::WaitUntil([this] { return Connects(httpsPort_) && Connects(httpPort_); }, kStartLimit))
        return Fail("the web servers did not listen within 30 seconds");
    return true;
}

// pid is taken by reference and set to -1 at the end. A second Stop on the same server, or on one
// that never started, therefore does nothing.
void WebPeers::Stop(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // SIGTERM gets up to kStopLimit (10 s). Only if the child is still there is SIGKILL sent,
    // followed by one more wait of the same length.
    if (!site::WaitForChild(pid, kStopLimit)) {
        ::kill(pid, SIGKILL);
        site::WaitForChild(pid, kStopLimit);
    }
    pid = -1;
}

WebPeers::~WebPeers() {
    Stop(https_);
    Stop(http_);
}

} // namespace tarv::testing
