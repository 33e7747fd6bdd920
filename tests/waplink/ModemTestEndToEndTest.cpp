// The connection test end to end, in a private network: the page's stand-in starts the elevated
// copy through the elevation command (a wrapper that records its command line and runs it); the
// copy takes the modem over from the gateway simulator, dials the modem simulator, whose data
// interface is one end of a veth pair, and reaches the MMS proxy stand-in on the other end.
#include "NetTestSupport.h"

#include "config/Profile.h"
#include "modem/GprsConnectionTest.h"

#include <gtest/gtest.h>
#include <string>

namespace tarv {
namespace {

using testing::kDataInterface;
using testing::PortHeldElsewhere;
using testing::ReadFile;
using testing::TestProcess;
using testing::WriteFile;

// The one modem name ties the site together: it is the [Modems] key in tarvsms.conf, Modem1 in
// SMSGW.INI, the "Modem - " section holding MMSURL, and ModemName in MODEMTEST.INI.
constexpr char kModem[] = "Sim Modem";
constexpr char kApn[] = "mms.tarv";
constexpr char kLogin[] = "tarv";
// The tests check that this password never shows up in the modem simulator's log or in anything
// the driver prints.
constexpr char kPassword[] = "s3cret-pass";
constexpr char kMmsUrl[] = "http://mms.tarv.test/mms";
// Must match the box text exactly, \r\n pairs included, because the driver-update tests search the
// driver's output for "box: " followed by it.
constexpr char kRebootQuestion[] =
    "TarvSMS has updated your modem driver settings to enable GPRS connectivity.\r\n\r\n"
    "Your system must be rebooted to apply these updates.\r\n\r\n"
    "Do you wish to reboot now?";

// Complete places the real libwaplink.so, Incomplete places the build from incomplete-waplink
// under the same name, and Missing places none; the two failure cases expect "Internal Error" for
// both.
enum class Module { Complete, Missing, Incomplete };

// A default-constructed SiteOptions, written {} in the tests, gives a granted hand-over, a defined
// context and the complete module; brace lists such as {"Yes", false} fill the fields in
// declaration order.
struct SiteOptions {
    std::string handOver = "Yes"; // the simulator's answer to a hand-over request
    bool contextDefined = true;   // the modem has the APN's context already (no driver update)
    Module module = Module::Complete;
};

// One site: the programs, tarvsms.conf, SMSGW.INI, the modem simulator and the gateway simulator
// running in the modem's namespace, the proxy stand-in in the proxy's.
class ConnectionTestSite {
  public:
    // When the private network is not ready the constructor returns at once and ready_ stays
    // false, so ASSERT_SITE_READY stops the test instead of letting it run against half a site.
    explicit ConnectionTestSite(const SiteOptions& options) {
        if (!network_.Ready())
            return;
        proxy_ = std::make_unique<testing::ProxyStandIn>(
            network_.ListenInProxySide(testing::kProxyAddress, testing::kProxyPort));

        const std::string bin = std::string(TARV_BIN_DIR) + "/";
        for (const char* program : {"tarvsms-console", "tarv-modemtest-driver", "gwsvc"})
            site::PlaceProgram(bin + program, root_ + program);
        if (options.module == Module::Complete)
            site::PlaceProgram(bin + "libwaplink.so", root_ + "libwaplink.so");
        else if (options.module == Module::Incomplete)
            site::PlaceProgram(bin + "incomplete-waplink/libwaplink.so", root_ + "libwaplink.so");

        // The elevation wrapper appends its arguments to elevation.log and then execs them, so the
        // elevated copy still runs while the test can check its exact command line.
        WriteFile(root_ + "elevate",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + root_ + "elevation.log'\nexec \"$@\"\n");
        // The reboot command only logs its arguments, so an accepted driver update leaves "now\n"
        // in reboot.log and nothing restarts.
        WriteFile(root_ + "reboot-recorder",
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + root_ + "reboot.log'\n");
        ::chmod((root_ + "elevate").c_str(), 0755);
        ::chmod((root_ + "reboot-recorder").c_str(), 0755);
        // The [Simulator] keys set the gateway simulator's answer to a hand-over request, and
        // [ModemDataInterfaces] names the modem's end of the veth pair.
        WriteFile(root_ + "tarvsms.conf", "[Commands]\nElevate=" + root_ + "elevate\nReboot=" + root_ +
                                              "reboot-recorder now\n[Modems]\n" + kModem + "=" + ModemNode() +
                                              "\n[ModemDataInterfaces]\n" + kModem + "=" + kDataInterface +
                                              "\n[Simulator]\nHoldModem=Yes\nHandOver=" + options.handOver +
                                              "\n");
        ::mkdir(Data().c_str(), 0755);
        WriteProfileString(Data() + "SMSGW.INI", "SMSGW", "Modem1", kModem);
        WriteProfileString(Data() + "SMSGW.INI", std::string("Modem - ") + kModem, "MMSURL", kMmsUrl);

        // The credentials the modem simulator accepts, so the WrongPassword case fails only
        // because its password differs from kPassword.
        std::string network = "apn=" + std::string(kApn) + "\nlogin=" + kLogin + "\npassword=" + kPassword +
                              "\ninterface=" + kDataInterface + "\naddress=" + testing::kModemAddress + "\n";
        // Without the context line the driver-update path is taken: the reboot question is asked
        // and an AT+CGDCONT InitString is written to SMSGW.INI.
        if (options.contextDefined)
            network += "context=1," + std::string(kApn) + "\n";
        WriteFile(root_ + "network", network);
        modem_ = TestProcess(network_.InModemSide({bin + "modemsim", "--packet-data", root_ + "network",
                                                   "--link", ModemNode(), "--log", root_ + "modem.log"}),
                             root_ + "modemsim.out");
        // The gateway is started only once the simulator's link node exists, which is the node the
        // [Modems] entry names; if it never appears within 20 s, linked is false.
        bool linked = site::WaitUntil([this] { return ::access(ModemNode().c_str(), F_OK) == 0; },
                                      std::chrono::seconds(20));
        gateway_ = TestProcess(network_.InModemSide({root_ + "gwsvc"}), root_ + "gwsvc.out");
        // The site counts as ready only when the node appeared and the modem port is held by
        // another process within 20 s.
        ready_ = linked && ModemHeldAgain();
    }
    // Processes stop in the reverse of their start order: gateway, then modem simulator, then
    // proxy.
    ~ConnectionTestSite() {
        gateway_.Stop();
        modem_.Stop();
        proxy_.reset();
    }

    bool Ready() const { return ready_; }
    std::string Data() const { return root_ + "data/"; }
    std::string ModemNode() const { return root_ + "modem"; }
    std::string ModemTestIni() const { return Data() + "MODEMTEST.INI"; }
    std::string Root() const { return root_; }
    testing::ProxyStandIn& Proxy() { return *proxy_; }

    // What the modem page writes before it starts the test.
    void WriteSettings(const std::string& gateway, const std::string& apn, const std::string& login,
                       const std::string& password, const std::string& dialUpProfile = "") {
        // Writing an empty file first means keys from an earlier WriteSettings, such as
        // DialUpProfile, do not linger in MODEMTEST.INI.
        WriteFile(ModemTestIni(), "");
        WriteProfileString(ModemTestIni(), "ModemTest", "WAPGatewayIP", gateway);
        WriteProfileString(ModemTestIni(), "ModemTest", "APN", apn);
        WriteProfileString(ModemTestIni(), "ModemTest", "APNLogin", login);
        WriteProfileString(ModemTestIni(), "ModemTest", "APNPass", password);
        WriteProfileString(ModemTestIni(), "ModemTest", "ModemName", kModem);
        if (!dialUpProfile.empty())
            WriteProfileString(ModemTestIni(), "ModemTest", "DialUpProfile", dialUpProfile);
    }
    void WriteDefaultSettings() {
        WriteSettings(std::string(testing::kProxyAddress) + ":" + std::to_string(testing::kProxyPort), kApn,
                      kLogin, kPassword);
    }

    // The driver reads only the first line of this file and compares it with "Yes"; any other
    // text, or no file at all, counts as No.
    void AnswerQuestionsWith(const std::string& answer) { WriteFile(root_ + "answer", answer + "\n"); }

    // The page's Test Connection through the elevation command; what the stand-in printed.
    std::string TestConnection() {
        return RunInModemSide({root_ + "tarv-modemtest-driver", "--test-connection"});
    }
    // The elevated copy started directly, the console itself.
    std::string RunConsoleModemTest() { return RunInModemSide({root_ + "tarvsms-console", "/MODEMTEST"}); }

    // What the elevated copy left in MODEMTEST.INI, read with the same function the driver uses to
    // print its result.
    std::string Result() const { return ReadModemTestResult(ModemTestIni()); }

    bool ModemHeldAgain() const {
        return site::WaitUntil([this] { return PortHeldElsewhere(ModemNode()); }, std::chrono::seconds(20));
    }

  private:
    // Runs inside the modem's namespace and expects exit 0 within 150 s, longer than the driver's
    // 120 s wait for the elevated copy, so a stuck child still shows up in the driver's output.
    std::string RunInModemSide(const std::vector<std::string>& argv) {
        std::string output = root_ + "run.out";
        TestProcess run(network_.InModemSide(argv), output);
        EXPECT_EQ(run.Wait(std::chrono::seconds(150)), 0);
        return ReadFile(output);
    }

    // Declaration order matters: network_ is built first because the constructor body uses it, and
    // root_ is initialised from tree_, which must come before it.
    testing::PrivateNetwork network_;
    testing::TempTree tree_{"gprs"};
    const std::string root_ = tree_.Root();
    std::unique_ptr<testing::ProxyStandIn> proxy_;
    TestProcess modem_;
    TestProcess gateway_;
    bool ready_ = false;
};

class ConnectionTestEndToEnd : public ::testing::Test {
  protected:
    // Network namespaces cannot be created without root, so these tests skip rather than fail for
    // other users.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "private network namespaces need root";
    }
};

#define ASSERT_SITE_READY(site)                                                                              \
    ASSERT_TRUE((site).Ready()) << "site in " << (site).Root() << " did not come up"

TEST_F(ConnectionTestEndToEnd, ReachesTheProxyThroughTheModemAndGivesTheModemBack) {
    ConnectionTestSite site({});
    ASSERT_SITE_READY(site);
    site.WriteDefaultSettings();
    std::string output = site.TestConnection();

    EXPECT_EQ(site.Result(), "Connection Test OK!") << output;
    // The elevated copy got exactly the one switch: no setting, least of all the password.
    std::string elevation = ReadFile(site.Root() + "elevation.log");
    // The settings travel in MODEMTEST.INI, so the only argument the elevation command sees is the
    // driver's path followed by /MODEMTEST.
    EXPECT_EQ(elevation, site.Root() + "tarv-modemtest-driver /MODEMTEST\n");
    // One HTTP request through the proxy, for the MMS server URL.
    EXPECT_EQ(site.Proxy().Requests(), std::vector<std::string>{std::string("GET ") + kMmsUrl + " HTTP/1.1"});
    std::string modemLog = ReadFile(site.Root() + "modem.log");
    // AT+CGACT=1,1 activates context 1 and AT+CGACT=0,1 deactivates it again, which shows the test
    // hung up afterwards.
    EXPECT_NE(modemLog.find("AT+CGACT=1,1"), std::string::npos) << modemLog;
    EXPECT_NE(modemLog.find("AT+CGACT=0,1"), std::string::npos) << "hung up: " << modemLog;
    EXPECT_EQ(modemLog.find(kPassword), std::string::npos);
    EXPECT_EQ(output.find(kPassword), std::string::npos);
    EXPECT_TRUE(site.ModemHeldAgain());
}

TEST_F(ConnectionTestEndToEnd, TheConsoleItselfRunsTheTestForModemTest) {
    ConnectionTestSite site({});
    ASSERT_SITE_READY(site);
    site.WriteDefaultSettings();
    std::string output = site.RunConsoleModemTest();
    EXPECT_EQ(site.Result(), "Connection Test OK!") << output;
    EXPECT_TRUE(site.ModemHeldAgain());
}

struct FailureCase {
    const char* name;
    SiteOptions options;
    std::string gateway;
    std::string apn;
    std::string password;
    std::string result;
    // Compared with whether "AT+CGACT=1" appears in the modem log; only WrongPassword sets it,
    // because the other failures stop before any activation.
    bool activationTried = false; // the network refused the activation itself
};

// Makes gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectionTestFailures : public ConnectionTestEndToEnd,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectionTestFailures, ReportsTheOutcomeAndTheGatewayHoldsTheModemAgain) {
    const FailureCase& c = GetParam();
    ConnectionTestSite site(c.options);
    ASSERT_SITE_READY(site);
    site.WriteSettings(c.gateway, c.apn, kLogin, c.password);
    std::string output = site.TestConnection();
    EXPECT_EQ(site.Result(), c.result) << output;
    EXPECT_TRUE(site.ModemHeldAgain());
    // Refused before the dial, nothing is activated; refused by the network, nothing stays up.
    std::string modemLog = ReadFile(site.Root() + "modem.log");
    EXPECT_EQ(modemLog.find("AT+CGACT=1") != std::string::npos, c.activationTried) << modemLog;
}

const std::string kProxy = std::string(testing::kProxyAddress) + ":8080";
const std::string kSilentProxy = std::string(testing::kProxyAddress) + ":8081";

// The lambda at the end names each instantiation after its name field, for example
// Outcomes/ConnectionTestFailures.WrongPassword/WrongPassword.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ConnectionTestFailures,
    ::testing::Values(
        FailureCase{
            "WrongPassword",
            {},
            kProxy,
            kApn,
            "wrong",
            "Connection Failed\r\nRAS Error 691\r\nThe network refused the APN login name or password.",
            true},
        FailureCase{"ServiceKeepsTheModem",
                    {"Refuse"},
                    kProxy,
                    kApn,
                    kPassword,
                    "Unable to allocate modem, modem in use by TarvSMS"},
        FailureCase{
            "ModuleMissing", {"Yes", true, Module::Missing}, kProxy, kApn, kPassword, "Internal Error"},
        FailureCase{"ModuleLacksAnEntryPoint",
                    {"Yes", true, Module::Incomplete},
                    kProxy,
                    kApn,
                    kPassword,
                    "Internal Error"},
        FailureCase{
            "ApnThatWouldBreakTheCommand",
            {},
            kProxy,
            "mms\";AT+CFUN=0",
            kPassword,
            "Connection Failed\r\nRAS Error 703\r\nThe APN, login name or password holds a character a "
            "modem command cannot carry (a double quote, a line break or another control character), or "
            "is too long."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Although the proxy never answers, the modem log must still show AT+CGACT=0,1, because the dial
// ends its own context before the modem goes back to the gateway.
TEST_F(ConnectionTestEndToEnd, ProxyNotAnsweringIsTheGatewayUnreachable) {
    ConnectionTestSite site({});
    ASSERT_SITE_READY(site);
    site.WriteSettings(kSilentProxy, kApn, kLogin, kPassword);
    std::string output = site.TestConnection();
    EXPECT_EQ(site.Result(), "Unable to connect to WAP Gateway") << output;
    std::string modemLog = ReadFile(site.Root() + "modem.log");
    EXPECT_NE(modemLog.find("AT+CGACT=0,1"), std::string::npos)
        << "the dial ends its own context: " << modemLog;
    EXPECT_TRUE(site.ModemHeldAgain());
}

// With the context undefined and the answer No, the InitString is saved, nothing is written to
// reboot.log, and the dial goes ahead to a successful test.
TEST_F(ConnectionTestEndToEnd, DriverUpdateDeclinedDialsOn) {
    ConnectionTestSite site({"Yes", false});
    ASSERT_SITE_READY(site);
    site.WriteDefaultSettings();
    site.AnswerQuestionsWith("No");
    std::string output = site.TestConnection();
    EXPECT_NE(output.find(std::string("box: ") + kRebootQuestion), std::string::npos) << output;
    EXPECT_EQ(site.Result(), "Connection Test OK!") << output;
    EXPECT_EQ(
        ReadProfileString(site.Data() + "SMSGW.INI", std::string("Modem - ") + kModem, "InitString", "", 260),
        "AT+CGDCONT=1,\"IP\",\"mms.tarv\"");
    EXPECT_FALSE(::access((site.Root() + "reboot.log").c_str(), F_OK) == 0) << "no reboot on No";
    EXPECT_TRUE(site.ModemHeldAgain());
}

// Answering Yes runs the reboot command with its configured argument "now" and leaves the restart
// message as the result; the modem log holds no AT+CGACT at all.
TEST_F(ConnectionTestEndToEnd, DriverUpdateAcceptedRunsTheRebootCommandInstead) {
    ConnectionTestSite site({"Yes", false});
    ASSERT_SITE_READY(site);
    site.WriteDefaultSettings();
    site.AnswerQuestionsWith("Yes");
    std::string output = site.TestConnection();
    EXPECT_NE(output.find(std::string("box: ") + kRebootQuestion), std::string::npos) << output;
    EXPECT_EQ(ReadFile(site.Root() + "reboot.log"), "now\n");
    EXPECT_EQ(site.Result(), "Please restart your system before continuing");
    EXPECT_EQ(ReadFile(site.Root() + "modem.log").find("AT+CGACT"), std::string::npos) << "no dial";
    // The copy ended without giving the modem back: the gateway takes it back by itself.
    EXPECT_TRUE(site.ModemHeldAgain());
}

} // namespace
} // namespace tarv
