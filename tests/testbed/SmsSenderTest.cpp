// The simulator's SMS sender in this process, against the modem simulator on a pseudo-terminal:
// a request whose number is no phone number fails at once, before any AT command, and the next
// request still goes out.
#include "config/Directories.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"
#include "queues/MessageFiles.h"
#include "testbed/gwsim/MessageModules.h"
#include "testbed/site/SiteTools.h"

#include "TempSite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace tarv {
namespace {

using testing::ReadFile;

TEST(SmsSenderTest, ARequestWithoutAPhoneNumberFailsAtOnceAndTheQueueGoesOn) {
    testing::TempSite site("smssender");
    const std::string root = site.Root();
    site.MakeDirectory("data/Q");
    // The platform configuration moves the program-data directory to data/, where SMSGW.INI and
    // the queue Q live.
    site.UsePlatformConf("[Directories]\nProgramData=" + root + "data/\n[Simulator]\nSmsPollMs=0\n");
    // Modem1 names the simulator's link, so the sender opens that pseudo-terminal.
    site.Write("data/SMSGW.INI", "[SMSGW]\r\nModem1=" + root + "modem\r\n");
    // The site's constructor set the INI paths for the earlier data directory. UsePlatformConf
    // changed that directory, so the paths are set again.
    SetIniPaths(root + "data/SMSGW.INI", root + "data/MMSC.INI");

    ProcessOptions options;
    options.inputFromNull = true;
    options.outputFile = root + "modemsim.out";
    OsError error;
    pid_t modem = StartProcess({TARV_BIN_DIR "/modemsim", "--link", root + "modem", "--messages",
                                root + "messages", "--log", root + "commands"},
                               options, error);
    ASSERT_GT(modem, 0);
    ASSERT_TRUE(site::WaitUntil([&] { return ::access((root + "modem").c_str(), F_OK) == 0; },
                                std::chrono::seconds(10)));

    // Request A hides a command behind a quote and CR LF in its number. B has no number at all. C
    // is valid and carries an escaped line break.
    site.Write("data/Q/A.REQ", "[SMS]\r\nPhoneNumber=47\"\r\nData=AT+CFUN=0\r\n");
    site.Write("data/Q/B.REQ", "[SMS]\r\nData=no number\r\n");
    site.Write("data/Q/C.REQ", "[SMS]\r\nPhoneNumber=+4799\r\nData=line one\\r\\nline two\r\n");
    gwsim::Context context;
    std::unique_ptr<gwsim::Module> sender = gwsim::MakeSmsOutModule();
    ASSERT_TRUE(sender->Start(context));
    // A single Tick takes all three requests from the queue.
    sender->Tick(context);
    sender->Stop(context);

    std::time_t now = std::time(nullptr);
    std::string log = ReadFile(root + "data/" + SmsOutLogFileNameFor(now));
    EXPECT_NE(log.find(",A,47\","), std::string::npos) << log;
    EXPECT_NE(log.find(",ERROR invalid phone number,"), std::string::npos) << log;
    EXPECT_NE(log.find(",B,,"), std::string::npos) << log;
    EXPECT_NE(log.find(",ERROR no phone number,"), std::string::npos) << log;
    EXPECT_NE(log.find(",C,+4799,"), std::string::npos) << log;
    // The log shows C's line break as two spaces, while the modem gets the escape unchanged.
    EXPECT_NE(log.find(",OK,1,line one  line two"), std::string::npos) << log;
    // The failed requests leave the queue too.
    EXPECT_TRUE(std::filesystem::is_empty(root + "data/Q"));
    // Only the valid request reached the modem, its line break intact.
    std::string messages = ReadFile(root + "messages");
    // rfind with position 0 only matches at the start, so this checks that the record begins with
    // this prefix.
    EXPECT_EQ(messages.rfind("OK\t+4799\tline one\\r\\nline two\t", 0), 0u) << messages;
    EXPECT_EQ(messages.find("CFUN"), std::string::npos);
    // The simulator's command log shows that no CFUN command reached the modem at all.
    EXPECT_EQ(ReadFile(root + "commands").find("CFUN"), std::string::npos);

    ::kill(modem, SIGTERM);
    // The simulator is stopped with SIGTERM and gets 10 seconds to exit before SIGKILL.
    if (!site::WaitForChild(modem, std::chrono::seconds(10)))
        ::kill(modem, SIGKILL);
}

} // namespace
} // namespace tarv
