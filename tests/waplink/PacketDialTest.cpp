// The dial's AT dialogue against the simulated modem's interpreter, in-process: a port whose
// writes feed the interpreter and whose reads return its answers, on a fake clock.
#include "libs/waplink/PacketDial.h"
#include "TempTree.h"
#include "testbed/modemsim/ModemProfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarv::waplink {
namespace {

using modemsim::AtInterpreter;
using modemsim::ModemProfile;

// A SerialPort whose Write hands each written chunk straight to the interpreter and queues its
// answer, and whose Read drains that queue. Line settings, queues and timeouts are accepted and
// ignored.
class InterpreterPort : public SerialPort {
  public:
    explicit InterpreterPort(AtInterpreter& modem, bool silent = false) : modem_(modem), silent_(silent) {}
    bool SetupQueues(std::size_t, std::size_t) override { return true; }
    bool GetLineSettings(LineSettings& settings) override {
        settings.baud = 115200;
        return true;
    }
    bool SetLineSettings(const LineSettings&) override { return true; }
    bool AcceptsSpeed(unsigned) override { return true; }
    void SetTimeouts(const CommTimeouts&) override {}
    // The whole chunk is always reported as written. In silent mode the interpreter still sees and
    // records the command, but its answer is dropped, so Read never has anything to return.
    long Write(const char* data, std::size_t size, std::uint32_t) override {
        std::string answer = modem_.Feed(std::string_view(data, size), 115200);
        if (!silent_)
            pending_ += answer;
        return static_cast<long>(size);
    }
    // Returns at most size bytes, and 0 while nothing is queued.
    long Read(char* buffer, std::size_t size, std::uint32_t) override {
        std::size_t n = std::min(size, pending_.size());
        pending_.copy(buffer, n);
        pending_.erase(0, n);
        return static_cast<long>(n);
    }
    void ClearErrors() override {}
    OsError LastError() const override { return {}; }

  private:
    AtInterpreter& modem_;
    bool silent_;
    std::string pending_;
};

ModemProfile Network() {
    ModemProfile profile;
    profile.packetData.apn = "mms.tarv";
    profile.packetData.login = "tarv";
    profile.packetData.password = "pw";
    profile.packetData.dataAddress = "10.64.0.2/24";
    return profile;
}

// Matches whole transcript entries, so a command counts only if it was sent exactly as given.
bool Sent(const AtInterpreter& modem, const std::string& command) {
    const std::vector<std::string>& t = modem.Transcript();
    return std::find(t.begin(), t.end(), command) != t.end();
}

struct DialCase {
    const char* name;
    DialSettings settings;
    ModemProfile profile;
    unsigned error;
    bool linkUp;
};

ModemProfile WithoutService() {
    ModemProfile profile = Network();
    profile.packetData.service = false;
    return profile;
}

// Each case runs on a fresh interpreter, port and fake clock. linkUp mirrors the interpreter's
// data-link handler, so it ends true only after an accepted activation.
TEST(PacketDial, OutcomesOfTheDialogue) {
    const DialCase cases[] = {
        {"accepted", {"mms.tarv", "tarv", "pw"}, Network(), 0, true},
        {"apn any case", {"MMS.Tarv", "tarv", "pw"}, Network(), 0, true},
        {"wrong password", {"mms.tarv", "tarv", "nope"}, Network(), kAuthenticationRefused, false},
        {"no credentials given", {"mms.tarv", "", ""}, Network(), kAuthenticationRefused, false},
        {"unknown apn", {"wap.other", "tarv", "pw"}, Network(), kApnUnknown, false},
        {"not registered", {"mms.tarv", "tarv", "pw"}, WithoutService(), kNoNetworkService, false},
        {"quote in password", {"mms.tarv", "tarv", "p\"w"}, Network(), kSettingsRefused, false},
        {"line break in apn", {"mms\r\nAT+CFUN=0", "tarv", "pw"}, Network(), kSettingsRefused, false},
        {"control character in login", {"mms.tarv", "ta\x01rv", "pw"}, Network(), kSettingsRefused, false},
    };
    for (const DialCase& c : cases) {
        AtInterpreter modem(c.profile);
        bool linkUp = false;
        modem.SetDataLinkHandler([&linkUp](bool up) { linkUp = up; });
        InterpreterPort port(modem);
        FakeClock clock;
        AtSession session(port, clock);
        ActiveContext context;
        EXPECT_EQ(ActivateContext(session, c.settings, context), c.error) << c.name;
        EXPECT_EQ(linkUp, c.linkUp) << c.name;
        // On success the first context is used, and the address arrives without its /24 prefix.
        if (c.error == 0) {
            EXPECT_EQ(context.cid, 1u) << c.name;
            EXPECT_EQ(context.address, "10.64.0.2") << c.name;
        }
        // Settings are checked before any command is written, so a refused setting leaves the
        // transcript empty.
        if (c.error == kSettingsRefused) {
            EXPECT_TRUE(modem.Transcript().empty()) << c.name << ": nothing may reach the modem";
        }
    }
}

TEST(PacketDial, DefinesAuthorisesActivatesAndHangsUp) {
    AtInterpreter modem(Network());
    bool linkUp = false;
    modem.SetDataLinkHandler([&linkUp](bool up) { linkUp = up; });
    InterpreterPort port(modem);
    FakeClock clock;
    AtSession session(port, clock);
    ActiveContext context;
    // The fourth settings member selects CHAP.
    ASSERT_EQ(ActivateContext(session, {"mms.tarv", "tarv", "pw", Authentication::Chap}, context), 0u);
    EXPECT_TRUE(Sent(modem, "AT+CGDCONT=1,\"IP\",\"mms.tarv\""));
    // The simulator's transcript hides the password; the protocol number is CHAP's.
    EXPECT_TRUE(Sent(modem, "AT+CGAUTH=1,2,\"tarv\",\"***\""));
    EXPECT_TRUE(Sent(modem, "AT+CGACT=1,1"));
    EXPECT_TRUE(linkUp);
    // Deactivating the returned cid makes the handler report the link down.
    EXPECT_TRUE(DeactivateContext(session, context.cid));
    EXPECT_FALSE(linkUp);
}

// The profile already defines cid 1 for internet and cid 3 for mms.tarv. Mode 0 finds 3 for
// mms.tarv and nothing for other, while mode 1 gives other the first free number, 2. The dial then
// reuses 3 rather than defining a new context.
TEST(PacketDial, ReusesTheContextThatHoldsTheApnAndAnEmptyApnTakesTheFirst) {
    ModemProfile profile = Network();
    profile.packetData.contexts = {{1, "internet"}, {3, "mms.tarv"}};
    AtInterpreter modem(profile);
    InterpreterPort port(modem);
    FakeClock clock;
    AtSession session(port, clock);
    EXPECT_EQ(QueryContextForApn(session, "mms.tarv", 0), 3u);
    EXPECT_EQ(QueryContextForApn(session, "other", 0), 0u);
    EXPECT_EQ(QueryContextForApn(session, "other", 1), 2u);
    ActiveContext context;
    ASSERT_EQ(ActivateContext(session, {"mms.tarv", "tarv", "pw"}, context), 0u);
    EXPECT_EQ(context.cid, 3u);

    // An open network: the empty APN still gets cid 1 defined, and empty credentials give an
    // AT+CGAUTH without names.
    ModemProfile open = Network();
    open.packetData.apn.clear();
    open.packetData.login.clear();
    open.packetData.password.clear();
    AtInterpreter openModem(open);
    InterpreterPort openPort(openModem);
    AtSession openSession(openPort, clock);
    ASSERT_EQ(ActivateContext(openSession, {"", "", ""}, context), 0u);
    EXPECT_TRUE(Sent(openModem, "AT+CGDCONT=1,\"IP\",\"\""));
    EXPECT_TRUE(Sent(openModem, "AT+CGAUTH=1,0"));
}

// Every command goes unanswered on the silent port. The wait is spent on the fake clock, so the
// test takes no real time, and a later query on the same session yields 0.
TEST(PacketDial, AModemThatNeverAnswersTimesOut) {
    AtInterpreter modem(Network());
    InterpreterPort port(modem, /*silent=*/true);
    FakeClock clock;
    AtSession session(port, clock);
    ActiveContext context;
    EXPECT_EQ(ActivateContext(session, {"mms.tarv", "tarv", "pw"}, context), kTimedOut);
    EXPECT_GE(clock.TotalSlept(), kCommandWaitMs);
    EXPECT_EQ(QueryContextForApn(session, "mms.tarv", 1), 0u);
}

// In the simulator's network file, lines starting with # are skipped and a CRLF ending is trimmed.
// A value is split at its first '=' (password p=w), service=no clears service, and context=N,APN
// entries are keyed by N. An unknown key fails with a message naming it, context 0 is refused, and
// a missing file fails.
TEST(PacketDial, TheSimulatorsNetworkFile) {
    testing::TempTree tree("network");
    const std::string file = tree.Path("network");
    auto read = [&file](const std::string& text, modemsim::PacketDataProfile& profile, std::string& error) {
        testing::WriteFile(file, text);
        return modemsim::ReadPacketDataProfile(file, profile, error);
    };
    modemsim::PacketDataProfile profile;
    std::string error;
    ASSERT_TRUE(
        read("# network\napn=mms.tarv\r\nlogin=u\npassword=p=w\ninterface=wdata0\naddress=10.0.0.2/24\n"
             "service=no\ncontext=3,internet\n",
             profile, error))
        << error;
    EXPECT_EQ(profile.apn, "mms.tarv");
    EXPECT_EQ(profile.password, "p=w");
    EXPECT_FALSE(profile.service);
    EXPECT_EQ(profile.contexts.at(3), "internet");
    EXPECT_FALSE(read("colour=blue\n", profile, error));
    EXPECT_EQ(error, "unknown packet-data key colour");
    EXPECT_FALSE(read("context=0,internet\n", profile, error));
    ::unlink(file.c_str());
    EXPECT_FALSE(modemsim::ReadPacketDataProfile(file, profile, error));
}

} // namespace
} // namespace tarv::waplink
