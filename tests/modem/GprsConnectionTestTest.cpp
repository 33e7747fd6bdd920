// The connection test's own logic against a scripted module: which entry points it calls in which
// order, the driver check, the reboot question, and every result text.
#include "modem/GprsConnectionTest.h"

#include "ModemSite.h"
#include "config/Directories.h"
#include "config/Profile.h"
#include "tests/support/ScriptedMessageBoxes.h"

#include <deque>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarv {
namespace {

using ::testing::ElementsAreArray;

constexpr char kRebootQuestion[] =
    "TarvSMS has updated your modem driver settings to enable GPRS connectivity.\r\n\r\n"
    "Your system must be rebooted to apply these updates.\r\n\r\n"
    "Do you wish to reboot now?";
constexpr char kError633[] = "The modem could not be opened.";

// What the scripted module answers, and every call it saw.
struct Script {
    unsigned long handle = 7;
    std::deque<unsigned short> cids; // ModemGetCIDForAPN's answers in turn (0 when used up)
    int updated = 0;
    int dial = 0;
    bool withCid = true;
    bool withUpdate = true;
    bool withErrorText = true;
    std::string errorText = kError633;
    std::vector<std::string> calls;
};
Script script;

extern "C" {
int FakeDial(const char* connection, const char* apn, const char* login, const char* password,
             const char* gateway) {
    script.calls.push_back(std::string("dial ") + connection + "|" + apn + "|" + login + "|" + password +
                           "|" + gateway);
    return script.dial;
}
int FakeHangUp(const char* connection) {
    script.calls.push_back(std::string("hang up ") + connection);
    return 0;
}
unsigned long FakeAllocate(const char* modem, unsigned waitMs, unsigned* state) {
    script.calls.push_back("allocate " + std::string(modem) + " " + std::to_string(waitMs));
    if (state != nullptr)
        *state = script.handle != 0 ? WAPLINK_MODEM_HANDED_OVER : WAPLINK_MODEM_NO_ANSWER;
    return script.handle;
}
void FakeRelease(unsigned long handle) {
    script.calls.push_back("release " + std::to_string(handle));
}
unsigned short FakeCid(const char* modem, const char* apn, int mode) {
    script.calls.push_back("cid " + std::string(modem) + "|" + apn + "|" + std::to_string(mode));
    if (script.cids.empty())
        return 0;
    unsigned short cid = script.cids.front();
    script.cids.pop_front();
    return cid;
}
int FakeUpdate(const char* modem, const char* apn) {
    script.calls.push_back("update " + std::string(modem) + "|" + apn);
    return script.updated;
}
int FakeErrorString(unsigned code, char* text, unsigned capacity) {
    script.calls.push_back("error text " + std::to_string(code));
    std::snprintf(text, capacity, "%s", script.errorText.c_str());
    return 1;
}
}

WapLinkEntryPoints EntryPoints() {
    WapLinkEntryPoints entry;
    entry.wspRasDial = FakeDial;
    entry.wspRasHangUp = FakeHangUp;
    entry.modemAllocate = FakeAllocate;
    entry.modemRelease = FakeRelease;
    entry.modemGetCIDForAPN = script.withCid ? FakeCid : nullptr;
    entry.modemDriverUpdateInitStrings = script.withUpdate ? FakeUpdate : nullptr;
    entry.wspRasGetErrorString = script.withErrorText ? FakeErrorString : nullptr;
    return entry;
}

class GprsConnectionTestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script = Script();
        ini_ = ModemTestIniPath();
        // The page makes the file afresh for each test.
        ::unlink(ini_.c_str());
        Write("WAPGatewayIP", "10.1.1.1:8080");
        Write("APN", "mms.tarv");
        Write("APNLogin", "user");
        Write("APNPass", "pw");
        Write("ModemName", "Sim");
    }
    void Write(const char* key, const std::string& value) {
        WriteProfileString(ini_, "ModemTest", key, value);
    }

    // Runs the test with the script; the reboot command it ran, if any, lands in rebooted.
    bool Run(bool moduleThere = true) {
        entry_ = EntryPoints();
        GprsTestHooks hooks;
        hooks.loadWapLink = [this, moduleThere]() { return moduleThere ? &entry_ : nullptr; };
        hooks.reboot = [this](const std::vector<std::string>& command) { rebooted_ = command; };
        return GprsConnectionTest(hooks);
    }
    std::string Result() { return ReadModemTestResult(ini_); }

    testing::ModemSite site_;
    std::string ini_;
    WapLinkEntryPoints entry_;
    std::vector<std::string> rebooted_;
};

const std::string kDial = "dial Modem: Sim|mms.tarv|user|pw|10.1.1.1:8080";

struct ResultCase {
    const char* name;
    int dial;
    bool withErrorText;
    std::string result;
    std::vector<std::string> tail; // the calls after the driver check
};

TEST_F(GprsConnectionTestTest, DialResultsBecomeResultTexts) {
    const ResultCase cases[] = {
        {"reached", 0, true, "Connection Test OK!", {kDial, "hang up Modem: Sim", "release 7"}},
        {"gateway unreachable", 1, true, "Unable to connect to WAP Gateway", {kDial, "release 7"}},
        {"dial error with text",
         633,
         true,
         std::string("Connection Failed\r\nRAS Error 633\r\n") + kError633,
         {kDial, "release 7", "error text 633"}},
        {"dial error, no text offered",
         691,
         false,
         "Connection Failed\r\nRAS Error 691\r\n",
         {kDial, "release 7"}},
        {"another failure", 5, true, "Connection Failed", {kDial, "release 7"}},
        {"just below the dial errors", 599, true, "Connection Failed", {kDial, "release 7"}},
        {"just above the dial errors", 800, true, "Connection Failed", {kDial, "release 7"}},
    };
    for (const ResultCase& c : cases) {
        SetUp();
        script.dial = c.dial;
        script.withErrorText = c.withErrorText;
        script.cids = {1}; // the modem has the APN's context: no driver update
        EXPECT_EQ(Run(), c.dial == 0) << c.name;
        EXPECT_EQ(Result(), c.result) << c.name;
        std::vector<std::string> expected = {"allocate Sim 30000", "cid Sim|mms.tarv|0"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_THAT(script.calls, ElementsAreArray(expected)) << c.name;
    }
}

TEST_F(GprsConnectionTestTest, ALongErrorTextIsCutToTheResultLimit) {
    script.dial = 651;
    script.errorText = std::string(600, 'x');
    Run();
    std::string result = Result();
    EXPECT_EQ(result.size(), kModemTestResultLimit);
    EXPECT_EQ(result.rfind("Connection Failed\r\nRAS Error 651\r\nxxx", 0), 0u);
}

TEST_F(GprsConnectionTestTest, NoModuleOrNoModemMeansNoDial) {
    EXPECT_FALSE(Run(/*moduleThere=*/false));
    EXPECT_EQ(Result(), "Internal Error");
    EXPECT_TRUE(script.calls.empty());

    SetUp();
    script.handle = 0;
    EXPECT_FALSE(Run());
    EXPECT_EQ(Result(), "Unable to allocate modem, modem in use by TarvSMS");
    EXPECT_THAT(script.calls, ElementsAreArray({"allocate Sim 30000"}));
}

struct DriverCase {
    const char* name;
    std::string apn;
    std::string dialUpProfile;
    bool withCid;
    bool withUpdate;
    std::deque<unsigned short> cids;
    int updated;
    std::vector<std::string> check; // the calls between the allocation and the dial
};

TEST_F(GprsConnectionTestTest, DriverCheckRunsOnlyWhenItCanMatter) {
    const DriverCase cases[] = {
        {"context already there", "mms.tarv", "", true, true, {2}, 0, {"cid Sim|mms.tarv|0"}},
        {"empty APN", "", "", true, true, {}, 0, {}},
        {"another data connection", "mms.tarv", "Office VPN", true, true, {}, 0, {}},
        {"module cannot tell contexts", "mms.tarv", "", false, true, {}, 0, {}},
        {"no context to use",
         "mms.tarv",
         "",
         true,
         true,
         {0, 0},
         0,
         {"cid Sim|mms.tarv|0", "cid Sim|mms.tarv|1"}},
        {"context appeared meanwhile",
         "mms.tarv",
         "",
         true,
         true,
         {0, 2, 2},
         0,
         {"cid Sim|mms.tarv|0", "cid Sim|mms.tarv|1", "cid Sim|mms.tarv|0"}},
        {"nothing updated",
         "mms.tarv",
         "",
         true,
         true,
         {0, 2, 0},
         0,
         {"cid Sim|mms.tarv|0", "cid Sim|mms.tarv|1", "cid Sim|mms.tarv|0", "update Sim|mms.tarv"}},
        {"module cannot update",
         "mms.tarv",
         "",
         true,
         false,
         {0, 2, 0},
         0,
         {"cid Sim|mms.tarv|0", "cid Sim|mms.tarv|1", "cid Sim|mms.tarv|0"}},
        // The dial-up profile names another modem: the check asks about that one.
        {"profile of another modem",
         "mms.tarv",
         "Modem: Other",
         true,
         true,
         {3},
         0,
         {"cid Other|mms.tarv|0"}},
    };
    for (const DriverCase& c : cases) {
        SetUp();
        testing::ScriptedMessageBoxes boxes;
        Write("APN", c.apn);
        if (!c.dialUpProfile.empty())
            Write("DialUpProfile", c.dialUpProfile);
        script.withCid = c.withCid;
        script.withUpdate = c.withUpdate;
        script.cids = c.cids;
        script.updated = c.updated;
        EXPECT_TRUE(Run()) << c.name;
        std::string connection = c.dialUpProfile.empty() ? "Modem: Sim" : c.dialUpProfile;
        std::vector<std::string> expected = {"allocate Sim 30000"};
        expected.insert(expected.end(), c.check.begin(), c.check.end());
        expected.push_back("dial " + connection + "|" + c.apn + "|user|pw|10.1.1.1:8080");
        expected.push_back("hang up " + connection);
        expected.push_back("release 7");
        EXPECT_THAT(script.calls, ElementsAreArray(expected)) << c.name;
        EXPECT_TRUE(boxes.Boxes().empty()) << c.name;
    }
}

TEST_F(GprsConnectionTestTest, DriverUpdatedAsksToRebootAndNoDialsOn) {
    testing::ScriptedMessageBoxes boxes;
    boxes.Expect(MessageAnswer::No, kRebootQuestion);
    script.cids = {0, 2, 0};
    script.updated = 1;
    EXPECT_TRUE(Run());
    EXPECT_EQ(Result(), "Connection Test OK!");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].icon, MessageIcon::Question);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MessageButtons::YesNo);
    EXPECT_TRUE(rebooted_.empty());
    EXPECT_EQ(script.calls.back(), "release 7");
}

TEST_F(GprsConnectionTestTest, DriverUpdatedAndYesRunsTheRebootCommandWithoutDialling) {
    testing::ScriptedMessageBoxes boxes;
    boxes.Expect(MessageAnswer::Yes, kRebootQuestion);
    script.cids = {0, 2, 0};
    script.updated = 1;
    EXPECT_FALSE(Run());
    EXPECT_EQ(Result(), "Please restart your system before continuing");
    EXPECT_THAT(rebooted_, ElementsAreArray({"systemctl", "reboot"}));
    EXPECT_EQ(script.calls.back(), "update Sim|mms.tarv") << "no dial, and the modem is not given back";
}

TEST_F(GprsConnectionTestTest, TheRebootCommandComesFromThePlatformConfiguration) {
    EXPECT_THAT(RebootCommand(), ElementsAreArray({"systemctl", "reboot"}));
    site_.Configure({}, {});
    std::string conf = site_.Root() + "tarvsms.conf";
    WriteProfileString(conf, "Commands", "Reboot", "/usr/sbin/shutdown -r now");
    EXPECT_THAT(RebootCommand(), ElementsAreArray({"/usr/sbin/shutdown", "-r", "now"}));
}

} // namespace
} // namespace tarv
