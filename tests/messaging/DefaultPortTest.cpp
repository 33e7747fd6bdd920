// A server text without a port (or with port 0) reaches the protocol's default port, which
// depends on the SSL/TLS flag. The well-known ports are taken in a private network namespace, so
// the machine's own mail ports are never touched.

#include "ScriptedServer.h"
#include "messaging/MailLoginTester.h"
#include "messaging/MailText.h"

#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarv {
namespace {

using testing::Receive;
using testing::ScriptedServer;
using testing::Send;

bool BringLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd != -1 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

struct PortCase {
    MailProtocol protocol;
    bool tls;
    std::uint16_t port;
};

std::vector<testing::ScriptStep> Script(MailProtocol protocol) {
    switch (protocol) {
    case MailProtocol::Smtp:
        return {Send("220 hi\r\n"), Receive(), Send("250 hi\r\n"), Receive(), Send("221 bye\r\n")};
    case MailProtocol::Imap: {
        // The tags this process will use next.
        unsigned next = NextImapTag() + 1;
        return {Send("* OK hi\r\n"), Receive(), Send(ImapTagText(next) + "OK in\r\n"), Receive(),
                Send(ImapTagText(next + 1) + "OK bye\r\n")};
    }
    case MailProtocol::Pop3:
        return {Send("+OK hi\r\n"), Receive(), Send("+OK\r\n"),    Receive(),
                Send("+OK in\r\n"), Receive(), Send("+OK bye\r\n")};
    }
    return {};
}

bool Login(MailProtocol protocol, const std::string& server, bool tls,
           const MailTestEnvironment& environment) {
    switch (protocol) {
    case MailProtocol::Smtp:
        return TestSmtpLogin(nullptr, server, tls, "", "", environment);
    case MailProtocol::Imap:
        return TestImapLogin(nullptr, server, tls, "user", "pw", environment);
    case MailProtocol::Pop3:
        return TestPop3Login(nullptr, server, tls, "user", "pw", environment);
    }
    return false;
}

TEST(DefaultPort, ServerTextWithoutPortUsesTheProtocolDefault) {
    const PortCase cases[] = {
        {MailProtocol::Smtp, false, 25}, {MailProtocol::Smtp, true, 587},  {MailProtocol::Imap, false, 143},
        {MailProtocol::Imap, true, 993}, {MailProtocol::Pop3, false, 110}, {MailProtocol::Pop3, true, 995},
    };
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Exit codes: 1 no namespace, 2 no loopback, 3 a port could not be taken, 10 + case
        // index (times two, plus one for the ":0" form) for the first login that failed.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(1);
        if (!BringLoopbackUp())
            _exit(2);
        // The flag still picks the port when the TLS module is unusable; the dialogue then runs
        // in plain text, which the scripted servers speak.
        TlsLink noModule("/nonexistent-tarv-directory/");
        MailTestEnvironment environment;
        environment.tlsLink = &noModule;
        int index = 0;
        for (const PortCase& c : cases) {
            for (const char* server : {"127.0.0.1", "127.0.0.1:0"}) {
                ScriptedServer scripted(Script(c.protocol), c.port);
                if (!scripted.Listening())
                    _exit(3);
                if (!Login(c.protocol, server, c.tls, environment))
                    _exit(10 + index);
                ++index;
            }
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int code = WEXITSTATUS(status);
    ASSERT_NE(code, 1) << "cannot make a network namespace (the tests run as root in CI)";
    ASSERT_NE(code, 2) << "cannot bring up loopback in the namespace";
    ASSERT_NE(code, 3) << "a well-known port could not be taken in the namespace";
    if (code >= 10) {
        const PortCase& failed = cases[(code - 10) / 2];
        FAIL() << "no login on default port " << failed.port << " (TLS flag " << failed.tls << ", form "
               << ((code - 10) % 2 == 0 ? "without port" : ":0") << ")";
    }
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace tarv
