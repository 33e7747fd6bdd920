/*
 * Starts and stops the real mail servers for the login tests. Start first checks that the three
 * programs exist, then makes the temporary tree and a certificate, and then starts dovecot and the
 * Python SMTP peer. Each server is started through Spawn in its own process group and polled on
 * its loopback ports until it answers or 30 seconds pass. Any failure returns false through Fail,
 * which keeps the reason in error_. Stop ends a server with SIGTERM, kills its whole group and
 * reaps it. The destructor stops both servers before it removes the tree.
 */
#include "MailPeers.h"

#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarv::testing {

namespace {

constexpr const char kDovecot[] = "/usr/sbin/dovecot";
constexpr const char kOpenssl[] = "/usr/bin/openssl";
constexpr const char kPython[] = "/usr/bin/python3";
constexpr uid_t kMailUid = 65534; // nobody: dovecot does not run mail processes as root
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(10);

// Starts argv in a process group of its own, with stdout and stderr appended to logPath (or
// /dev/null). The child gets SIGTERM should this process die first, so that no server outlives a
// test run that was killed.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
    // The argument vector is built before fork so the child only has to call execv; the pointers
    // stay valid because argv outlives the call.
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const char* log = logPath.empty() ? "/dev/null" : logPath.c_str();
    // The parent id is taken before fork. If the parent dies before prctl takes effect, no death
    // signal will come, and the check below makes the child exit instead.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    int out = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out == -1 || in == -1)
        _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execv(args[0], args.data());
    // 127 marks a failed exec; RunToEnd treats any nonzero exit as failure.
    _exit(127);
}

// True once a TCP connect to the loopback port succeeds; nothing is read, so it also works for a
// TLS-first port that stays silent until a handshake.
bool Connects(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool RunToEnd(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv, "");
    if (pid == -1)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ready only when a byte arrives within 5000 ms of connecting; a server that accepts but has not
// greeted counts as not ready.
bool Greets(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool greeted = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry{fd, POLLIN, 0};
        char byte;
        greeted = ::poll(&entry, 1, 5000) == 1 && ::recv(fd, &byte, 1, 0) == 1;
    }
    ::close(fd);
    return greeted;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// True once the process has ended; it stays a zombie (its id reserved) until reaped.
bool Ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so its group id stays reserved for Stop. With WNOHANG, a
    // running child leaves si_pid 0, so the pid comparison separates "still running" from "ended".
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

} // namespace

// Keeps the reason and returns false so callers can write return Fail(...).
bool MailPeers::Fail(const std::string& why) {
    error_ = why;
    return false;
}

bool MailPeers::Start() {
    for (const char* program : {kDovecot, kOpenssl, kPython}) {
        if (access(program, X_OK) != 0)
            return Fail(std::string(program) +
                        " is not installed; the mail tests need the packages dovecot-imapd, "
                        "dovecot-pop3d, python3-aiosmtpd and openssl");
    }
    tree_ = std::make_unique<TempTree>("mail");
    if (tree_->Root().empty())
        return Fail("cannot make a temporary directory");
    // Root() ends in "/", which is dropped here.
    root_ = tree_->Root().substr(0, tree_->Root().size() - 1);
    // The mail processes run as nobody and must reach their home below this directory.
    chmod(root_.c_str(), 0755);
    // The certificate comes first because both servers read cert.pem and key.pem; && stops at the
    // first step that fails.
    return MakeCertificate() && StartDovecot() && StartSmtp();
}

bool MailPeers::MakeCertificate() {
    // An unencrypted (-nodes) P-256 key and a self-signed certificate for CN=localhost, valid for
    // two days, made without prompts (-batch).
    if (!RunToEnd({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-keyout", root_ + "/key.pem", "-out", root_ + "/cert.pem", "-days", "2",
                   "-subj", "/CN=localhost", "-batch"}))
        return Fail("openssl req could not make the test certificate");
    return true;
}

bool MailPeers::StartDovecot() {
    imapPort_ = UnusedLoopbackPort();
    imapsPort_ = UnusedLoopbackPort();
    pop3Port_ = UnusedLoopbackPort();
    pop3sPort_ = UnusedLoopbackPort();
    for (const char* sub : {"/run", "/state", "/home"})
        std::filesystem::create_directories(root_ + sub);
    // The userdb below runs mail processes as uid 65534, which must own the home directory.
    if (chown((root_ + "/home").c_str(), kMailUid, kMailUid) != 0)
        return Fail("cannot hand the mail home to nobody");
    {
        // The inner scope closes the file before dovecot reads it; {PLAIN} stores the password as
        // it stands.
        std::ofstream users(root_ + "/users");
        users << kUser << ":{PLAIN}" << kPassword << "\n";
    }
    // Builds one inet_listener block; only the TLS-first listeners get ssl = yes.
    auto listener = [](const char* name, std::uint16_t port, bool tls) {
        return std::string("  inet_listener ") + name +
               " {\n    address = 127.0.0.1\n    port = " + std::to_string(port) + "\n" +
               (tls ? "    ssl = yes\n" : "") + "  }\n";
    };
    std::ofstream conf(root_ + "/dovecot.conf");
    conf << "base_dir = " << root_ << "/run\n"
         << "state_dir = " << root_ << "/state\n"
         << "instance_name = " << std::filesystem::path(root_).filename().string() << "\n"
         << "protocols = imap pop3\n"
         << "listen = 127.0.0.1\n"
         << "log_path = " << root_ << "/dovecot.log\n"
         << "ssl = yes\n"
         << "ssl_cert = <" << root_ << "/cert.pem\n"
         << "ssl_key = <" << root_ << "/key.pem\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain login\n"
         << "mail_location = maildir:~/Maildir\n"
         << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " << root_
         << "/users\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << kMailUid << " gid=" << kMailUid
         << " home=" << root_ << "/home/%u\n}\n"
         << "service imap-login {\n"
         << listener("imap", imapPort_, false) << listener("imaps", imapsPort_, true) << "}\n"
         << "service pop3-login {\n"
         << listener("pop3", pop3Port_, false) << listener("pop3s", pop3sPort_, true) << "}\n";
    // The file is closed so it is complete before dovecot reads it.
    conf.close();
    // -F keeps dovecot in the foreground, so the spawned pid is the server itself and Stop signals
    // the right process.
    dovecot_ = Spawn({kDovecot, "-F", "-c", root_ + "/dovecot.conf"}, root_ + "/dovecot.out");
    if (dovecot_ == -1)
        return Fail("dovecot could not be started");
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Readiness is judged by greetings on the two plain ports only.
    while (!(Greets(imapPort_) && Greets(pop3Port_))) {
        if (Ended(dovecot_)) {
            // Stop reaps the ended process, and the output and log are added to the error.
            Stop(dovecot_);
            return Fail("dovecot ended at start (the tests need dovecot-imapd and dovecot-pop3d): " +
                        ReadAll(root_ + "/dovecot.out") + ReadAll(root_ + "/dovecot.log"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            return Fail("dovecot did not answer within 30 seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool MailPeers::StartSmtp() {
    smtpPort_ = UnusedLoopbackPort();
    smtpStartTlsPort_ = UnusedLoopbackPort();
    smtpsPort_ = UnusedLoopbackPort();
    // Hands the script its three ports, the certificate, the key and the mailbox credentials.
    smtp_ = Spawn({kPython, std::string(TARV_SOURCE_DIR) + "/tests/messaging/peers/smtp_peer.py",
                   std::to_string(smtpPort_), std::to_string(smtpStartTlsPort_), std::to_string(smtpsPort_),
                   root_ + "/cert.pem", root_ + "/key.pem", kUser, kPassword},
                  root_ + "/smtp.log");
    if (smtp_ == -1)
        return Fail("the SMTP peer could not be started");
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // The implicit-TLS port says nothing before a handshake; accepting a connection is enough.
    while (!(Greets(smtpPort_) && Greets(smtpStartTlsPort_) && Connects(smtpsPort_))) {
        if (Ended(smtp_)) {
            Stop(smtp_);
            return Fail("the SMTP peer (python3-aiosmtpd) ended at start: " + ReadAll(root_ + "/smtp.log"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            return Fail("the SMTP peer (python3-aiosmtpd) did not answer within 30 seconds");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

int MailPeers::DovecotTlsLogins(const std::string& service, int total) const {
    // Counts the lines of this service that contain the login marker.
    const std::string marker = service + "-login: Info: Login: user=<";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        // The whole log is read again on each pass because dovecot may still be writing it.
        std::ifstream log(root_ + "/dovecot.log");
        int logins = 0;
        int overTls = 0;
        std::string line;
        while (std::getline(log, line)) {
            if (line.find(marker) == std::string::npos)
                continue;
            ++logins;
            if (line.find(", TLS") != std::string::npos)
                ++overTls;
        }
        if (logins >= total || std::chrono::steady_clock::now() > deadline)
            return logins == total ? overTls : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void MailPeers::Stop(pid_t& pid) {
    // A pid of 0 or less means never started or already stopped; setting -1 at the end makes a
    // second call do nothing.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    // SIGTERM gets up to 10 seconds before the group is killed.
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The group holds whatever the server started; none of it may outlive the test. The leader
    // is not reaped before this, so the group id cannot have passed to another process.
    kill(-pid, SIGKILL);
    // Reaps the leader, retrying when a signal interrupts the wait.
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
    pid = -1;
}

MailPeers::~MailPeers() {
    // Both servers write into the tree, so they are stopped before it is removed.
    Stop(smtp_);
    Stop(dovecot_);
    tree_.reset();
}

} // namespace tarv::testing
