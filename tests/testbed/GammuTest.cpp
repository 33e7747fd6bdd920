// An independent client against the modem simulator on a pseudo-terminal: gammu identifies the
// modem and sends a text message through it, and the simulator records what it was given.
#include "testbed/pdu/SmsPdu.h"
#include "testbed/site/SiteTools.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/Process.h"

namespace tarv {
namespace {

constexpr const char kGammu[] = "/usr/bin/gammu";
// Each gammu run gets 90000 ms, that is 90 seconds. After that it is killed and reaped, and Gammu
// returns -1.
constexpr unsigned kClientMs = 90000;

using testing::ReadFile;

// Each test gets its own TempTree. SetUp starts modemsim with its pseudo-terminal link and its
// message record inside that tree, waits for the link, then writes a gammurc that points gammu at
// it. TearDown stops the simulator, so no simulator outlives its test.
class GammuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The whole test is skipped, not failed, when gammu is not executable at this path.
        if (::access(kGammu, X_OK) != 0)
            GTEST_SKIP() << "gammu is not installed (scripts/setup.sh installs it)";
        dir_ = tree_.Root();
        ProcessOptions options;
        options.inputFromNull = true;
        // The simulator's own output lands in modemsim.out inside the tree and is removed with it.
        options.outputFile = dir_ + "modemsim.out";
        OsError error;
        modem_ = StartProcess(
            {TARV_BIN_DIR "/modemsim", "--link", dir_ + "modem", "--messages", dir_ + "messages"}, options,
            error);
        // A pid of 0 or below means StartProcess did not start the simulator; error.Text() says
        // why.
        ASSERT_GT(modem_, 0) << error.Text();
        // The link exists only once the simulator has opened its pseudo-terminal. Running gammu
        // earlier would find no device, so this waits for it, up to 10 seconds.
        ASSERT_TRUE(site::WaitUntil([&] { return ::access((dir_ + "modem").c_str(), F_OK) == 0; },
                                    std::chrono::seconds(10)));
        // The configuration names the link as the device and speaks AT at 115200 baud. Gammu
        // passes this file with -c ahead of each subcommand.
        tree_.Write("gammurc", "[gammu]\ndevice = " + dir_ + "modem\nconnection = at115200\n");
    }
    void TearDown() override {
        // modem_ stays 0 when SetUp skipped before starting the simulator, so there is nothing to
        // stop.
        if (modem_ > 0) {
            ::kill(modem_, SIGTERM);
            // SIGTERM comes first. SIGKILL is sent only if the simulator has not exited within 10
            // seconds.
            if (!site::WaitForChild(modem_, std::chrono::seconds(10)))
                ::kill(modem_, SIGKILL);
        }
    }
    // Runs gammu with this test's configuration; its output in out.
    int Gammu(const std::vector<std::string>& arguments, std::string& out) {
        std::vector<std::string> argv = {kGammu, "-c", dir_ + "gammurc"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProcessOptions options;
        options.inputFromNull = true;
        options.outputFile = dir_ + "gammu.out";
        OsError error;
        pid_t pid = StartProcess(argv, options, error);
        // A failed start gives -1, the same value as a timeout.
        if (pid <= 0)
            return -1;
        std::optional<int> status = site::WaitForChild(pid, std::chrono::milliseconds(kClientMs));
        if (!status) {
            ::kill(pid, SIGKILL);
            // The killed client is still reaped, so it is not left behind as a zombie.
            site::WaitForChild(pid, std::chrono::seconds(10));
            return -1;
        }
        // out is assigned only when gammu finished in time. On -1 it keeps what it held before.
        out = ReadFile(dir_ + "gammu.out");
        // ExitCodeOf turns the raw wait status into the exit code the test compares with 0.
        return site::ExitCodeOf(*status);
    }

    testing::TempTree tree_{"gammu"};
    std::string dir_;
    pid_t modem_ = 0;
};

TEST_F(GammuTest, IdentifiesTheModemAndSendsATextThroughIt) {
    std::string out;
    ASSERT_EQ(Gammu({"identify"}, out), 0) << out;
    EXPECT_NE(out.find("TARV"), std::string::npos) << out;
    // The identify output must carry this number from the simulator's answer.
    EXPECT_NE(out.find("490154203237518"), std::string::npos) << out;

    // The text carries a comma and braces, which must arrive in the simulator's record unchanged.
    ASSERT_EQ(Gammu({"sendsms", "TEXT", "+4712345678", "-text", "Sent by gammu, {ok}"}, out), 0) << out;
    // The record's line has four tab-separated fields, read in order: acceptance, number, text and
    // the PDU body as sent.
    std::string line = ReadFile(dir_ + "messages");
    ASSERT_FALSE(line.empty());
    std::istringstream fields(line);
    std::string accepted, number, text, body;
    std::getline(fields, accepted, '\t');
    std::getline(fields, number, '\t');
    std::getline(fields, text, '\t');
    std::getline(fields, body, '\n');
    EXPECT_EQ(accepted, "OK");
    EXPECT_EQ(number, "+4712345678");
    EXPECT_EQ(text, "Sent by gammu, {ok}");
    pdu::DecodedSubmit decoded;
    std::string error;
    // The body is decoded here, independently of gammu, to see what gammu actually put into the
    // PDU.
    ASSERT_TRUE(pdu::DecodeSubmitPdu(body, decoded, error)) << error;
    EXPECT_EQ(decoded.smsc, "+4790002100"); // gammu asked AT+CSCA? and put the answer in
}

} // namespace
} // namespace tarv
