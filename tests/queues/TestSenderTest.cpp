// The test sender without a window: what each tick shows as the services work on the test files,
// the files a send writes, cancelling, and the web interface's account check.
#include "queues/TestSender.h"
#include "ScriptedMessageBoxes.h"
#include "config/Directories.h"
#include "libs/acct/AcctLib.h"
#include "platform/PlatformConfig.h"
#include "platform/WaitCursor.h"
#include "queues/MessageFiles.h"
#include "tests/support/TempSite.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarv {
namespace {

using testing::ReadFile;
using testing::ScriptedMessageBoxes;
using testing::TempSite;

// Stands in for the platform. Service states, ticks, time, sleeping, waking and URL opening are
// served from public fields, and each install, start, stop, sleep, wake and opened URL is recorded
// in order, so a test can compare the exact sequence.
class FakeSite : public TestSenderSite {
  public:
    TestServiceStates Services() override { return states; }
    void InstallServices() override {
        calls.push_back("install"); // installing starts the services too
        states = {true, true, true, true};
    }
    void StartServices() override {
        calls.push_back("start");
        states.smsActive = states.mmscActive = true;
    }
    void StopServices() override { calls.push_back("stop"); }
    std::uint32_t TickCount() override { return tick; }
    std::time_t Now() override { return now; }
    void SleepMs(unsigned ms) override { calls.push_back("sleep " + std::to_string(ms)); }
    void Wake(std::string_view interfaceName, std::string_view connection) override {
        wakes.push_back(std::string(interfaceName) + " " + std::string(connection));
    }
    bool OpenUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }

    // Every service runs by default, so a send needs no install or start.
    TestServiceStates states{true, true, true, true};
    std::uint32_t tick = 0x12A4B7C3; // names the test "TESTB7C3"
    std::time_t now = 1402835400;    // 2014-06-15, midday in any zone
    std::vector<std::string> calls, wakes, opened;
};

// Each test runs in its own temporary site whose SMSGW.INI names COM3: as Modem1; the sender keeps
// references to state_ and site_, which are declared before it and so are built first.
class TestSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = GetProgramDataDirectory();
        GetPrivateDataDirectory(); // made on first use
        // The SMS wake expected later, SMSOut COM3:, follows this Modem1 value; the MMS test
        // rewrites it to change its wake.
        tree_.Write("data/SMSGW.INI", "[SMSGW]\r\nModem1=COM3:\r\n");
    }

    // The paths follow the fake tick and clock, so they name the files the sender writes and the
    // logs it reads for the current day.
    std::string Request() const { return TestRequestPath(site_.tick); }
    std::string SmsLog() const { return data_ + SmsOutLogFileNameFor(site_.now); }
    std::string MmscLog() const { return data_ + MmscLogFileNameFor(site_.now); }
    // Writes the bytes in binary mode, unchanged, as the CRLF contents and the binary MMS template
    // need.
    void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    TempSite tree_{"sender"};
    std::string data_;
    FakeSite site_;
    TestMessageState state_;
    TestSender sender_{state_, site_};
    ScriptedMessageBoxes boxes_;
};

// Allows one optional leading plus, then one or more digits and nothing else; a blank, a second
// plus, a trailing plus, a minus or a CR LF pair all fail, while leading zeros pass.
TEST(PhoneNumberTest, OnlyDigitsAfterOneOptionalPlus) {
    const std::pair<const char*, bool> cases[] = {
        {"+4712345678", true}, {"7", true},    {"", false},     {"+", false},
        {"+ 47", false},       {"12a", false}, {"++47", false}, {"47 12", false},
        {"47\r\nAT", false},   {"47+", false}, {"0047", true},  {"-47", false},
    };
    for (const auto& [number, valid] : cases)
        EXPECT_EQ(IsValidPhoneNumber(number), valid) << '"' << number << '"';
}

// Each row sets the services, the typed number and which tests are pending, then checks which
// controls one Tick enables; an invalid number such as "12x" keeps the number field and the web
// button usable but disables both send buttons.
TEST_F(TestSenderTest, TickEnablesControlsByServicesNumberAndPendingTests) {
    struct Case {
        TestServiceStates states;
        const char* number;
        bool smsPending, mmsPending;
        bool number_, web, sms, mms, cancel;
    } cases[] = {
        // The SMS service down: nothing but the number field's text counts, and it is not read.
        {{true, false, true, true}, "123", false, false, false, false, false, false, false},
        {{false, false, false, false}, "123", false, false, false, false, false, false, false},
        {{true, true, true, true}, "123", false, false, true, true, true, true, false},
        {{true, true, true, true}, "12x", false, false, true, true, false, false, false},
        {{true, true, true, false}, "123", false, false, true, true, true, false, false},
        // A pending SMS test locks the number field and its button; the MMS button stays.
        {{true, true, true, true}, "123", true, false, false, true, false, true, true},
        {{true, true, true, true}, "123", false, true, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        site_.states = c.states;
        // Resetting the state on each row keeps a pending flag or outcome from the previous row
        // out of this one.
        state_ = TestMessageState();
        state_.smsPending = c.smsPending;
        state_.mmsPending = c.mmsPending;
        // Pending tests whose files are still queued.
        Put(TestRequestPath(0), "[SMS]\r\n");
        Put(TestMmsMessagePath(0), "x");
        TestView view = sender_.Tick(c.number);
        // SCOPED_TRACE labels with the number only the expectations that follow it in this
        // iteration.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(view.numberEnabled, c.number_);
        EXPECT_EQ(view.webInterfaceEnabled, c.web);
        EXPECT_EQ(view.sendSmsEnabled, c.sms);
        EXPECT_EQ(view.sendMmsEnabled, c.mms);
        EXPECT_EQ(view.cancelVisible, c.cancel);
        EXPECT_FALSE(view.wizardFinishEnabled.has_value()); // the page is not active
    }
}

// With every service running, a send writes the request straight into the queue with CRLF lines
// and the fixed test text, wakes the modem named by Modem1, marks the SMS test pending and shows
// Waiting with two blanks after the colon.
TEST_F(TestSenderTest, SendTestSmsQueuesTheRequestAndWakesTheModem) {
    TestView view = sender_.SendTestSms("+4712345678", nullptr);
    EXPECT_EQ(ReadFile(data_ + "Q/TESTB7C3.REQ"),
              "[SMS]\r\nPhoneNumber=+4712345678\r\nData=TarvSMS Test Message\r\n");
    EXPECT_EQ(site_.wakes, std::vector<std::string>{"SMSOut COM3:"});
    EXPECT_TRUE(state_.smsPending);
    EXPECT_EQ(view.smsStatus, "Status:  Waiting");
    EXPECT_EQ(view.smsDetail, "");
    EXPECT_TRUE(site_.calls.empty()); // the services ran already
    // No temporary file is left beside the request.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_ + "Q"), {}), 1);
}

// All services are down, so any install would show up in calls. The empty lists prove the number
// is rejected before any service, file or wake, for SMS and MMS alike, and that no status comes
// back.
TEST_F(TestSenderTest, AnInvalidNumberNeverReachesAFileOrTheServices) {
    site_.states = {};
    for (const char* number : {"", "+", "47\r\n[SMS]", "+47 1", "../47"}) {
        TestView view = sender_.SendTestSms(number, nullptr);
        view = sender_.SendTestMms(number, nullptr);
        EXPECT_FALSE(view.smsStatus || view.mmsStatus) << number;
    }
    EXPECT_TRUE(std::filesystem::is_empty(QueueDirectory()));
    EXPECT_TRUE(std::filesystem::is_empty(VaspQueueDirectory()));
    EXPECT_TRUE(site_.calls.empty());
    EXPECT_TRUE(site_.wakes.empty());
    EXPECT_FALSE(state_.smsPending || state_.mmsPending);
}

// The first hook runs when the wait cursor is shown, and the hooks are reset before the checks so
// they do not reach later tests. Only install is recorded, with no start after it, because the
// fake's install brings every service up.
TEST_F(TestSenderTest, SendingInstallsAndStartsTheServicesWhenNeededUnderTheWaitCursor) {
    site_.states = {};
    int deepest = 0;
    SetWaitCursorHooks({[&] { deepest = 1; }, [] {}});
    sender_.SendTestSms("123", nullptr);
    SetWaitCursorHooks({});
    EXPECT_EQ(site_.calls, (std::vector<std::string>{"install"}));
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(state_.smsPending);
}

// QDir points the queue at a directory that does not exist, so writing the request fails: an error
// box reports it, nothing is woken, nothing becomes pending and no status comes back.
TEST_F(TestSenderTest, ARequestThatCannotBeCreatedIsReportedAndLeavesTheStateAlone) {
    tree_.Write("data/SMSGW.INI", "[SMSGW]\r\nQDir=" + tree_.Root() + "missing/queue\r\n");
    TestView view = sender_.SendTestSms("123", nullptr);
    ASSERT_EQ(boxes_.Texts(), std::vector<std::string>{"Error creating SMS request file in queue"});
    EXPECT_EQ(boxes_.Boxes()[0].icon, MessageIcon::Error);
    EXPECT_FALSE(state_.smsPending);
    EXPECT_FALSE(view.smsStatus);
    EXPECT_TRUE(site_.wakes.empty());
}

// Follows one request through each status source in turn: the queued file, a modem error file in
// the private directory, the request's own retry section, and then the day's log once the request
// is gone.
TEST_F(TestSenderTest, FollowsTheRequestThroughModemErrorRetriesAndTheLog) {
    sender_.SendTestSms("123", nullptr);
    // Queued, untouched: the status line keeps "Waiting", the detail is cleared.
    TestView view = sender_.Tick("123");
    // An empty optional means the status line is left as it was.
    EXPECT_FALSE(view.smsStatus);
    EXPECT_EQ(view.smsDetail, "");
    EXPECT_FALSE(view.sendSmsEnabled);

    // While this error file exists, its text is the detail and the status reads Modem Off-Line; it
    // is removed so that the next tick reaches the retry section.
    Put(data_ + "private/COM3-.ERR", "Modem not responding");
    view = sender_.Tick("123");
    EXPECT_EQ(view.smsStatus, "Status:  Modem Off-Line");
    EXPECT_EQ(view.smsDetail, "Modem not responding");
    ::unlink((data_ + "private/COM3-.ERR").c_str());

    // Rewriting the request with a retry section gives the attempt count and the last error text.
    Put(Request(),
        "[SMS]\r\nPhoneNumber=123\r\n[ErrorDetail]\r\nRetryCount=3\r\nLastErrorInfo=+CMS ERROR: 500\r\n");
    view = sender_.Tick("123");
    EXPECT_EQ(view.smsStatus, "Status:  Retry pending, 3 attempts");
    EXPECT_EQ(view.smsDetail, "Last Error Info:  +CMS ERROR: 500");

    // Gone, and the day's log names the test: the last line for it decides.
    Put(SmsLog(), "2014-06-15 12:00:00,TEST0001,1,COM3:,OK\r\n"
                  "2014-06-15 12:00:01,TESTB7C3,123,COM3:,+CMS ERROR: 500,\r\n"
                  "2014-06-15 12:00:02,testb7c3,123,COM3:,OK,17\r\n");
    ::unlink(Request().c_str());
    // The log is matched on the test name in any case, and the last matching line with a result
    // wins, so the OK line overrides the error before it; the TEST0001 line is ignored.
    view = sender_.Tick("123");
    EXPECT_EQ(view.smsStatus, "Status:  OK -- Message Sent");
    EXPECT_EQ(view.smsDetail, "");
    EXPECT_FALSE(state_.smsPending);
    EXPECT_TRUE(state_.smsDone);
    // Looked up once: later ticks leave the lines alone.
    view = sender_.Tick("123");
    EXPECT_FALSE(view.smsStatus);
    // Once the test is done, the SMS button is enabled again.
    EXPECT_TRUE(view.sendSmsEnabled);
}

TEST_F(TestSenderTest, TheOutcomeOfACompletedSmsComesFromTheLog) {
    struct Case {
        const char* log; // nullptr: no log today
        std::optional<std::string> status, detail;
    } cases[] = {
        {"t,TESTB7C3,123,COM3:,ERROR Message refused,5\r\n", "Status:  ERROR", "ERROR Message refused"},
        {"t,TESTB7C3.REQ,123,COM3:,ok\r\n", "Status:  OK -- Message Sent", ""},
        {"t,TESTB7C4,123,COM3:,OK\r\nt,TESTB7C3\r\n", "", ""}, // no line with a fifth field for it
        {nullptr, "", ""},
    };
    // Each row marks the SMS test pending under the fake tick's tag with no request file, so one
    // Tick finishes it from the log alone, and the day's log is removed first so an earlier row's
    // log cannot decide it. A result starting ERROR gives the status ERROR with the whole field as
    // detail, and ok counts as OK. A name with .REQ after it still matches. A line for another
    // test, or one without a fifth field, gives an empty status, not no status.
    for (const Case& c : cases) {
        state_ = TestMessageState();
        state_.smsPending = true;
        state_.smsTag = site_.tick;
        ::unlink(SmsLog().c_str());
        if (c.log)
            Put(SmsLog(), c.log);
        TestView view = sender_.Tick("123");
        EXPECT_EQ(view.smsStatus, c.status) << (c.log ? c.log : "no log");
        EXPECT_EQ(view.smsDetail, c.detail);
        EXPECT_TRUE(state_.smsDone);
    }
}

// The template is copied byte for byte, and its explicit length of 15 keeps the NUL in the string.
// The send wakes the part of Modem1 after " - " and then the route from the recipient line, and it
// leaves exactly the control and message files in the VASP queue.
TEST_F(TestSenderTest, SendTestMmsQueuesControlAndMessageFilesAndWakesTheRoutes) {
    std::string image("MMS\0\x8c\x80 template", 15);
    Put(GetRealProgramDirectory() + "MMSTEST.MMS", image);
    tree_.Write("data/SMSGW.INI", "[SMSGW]\r\nModem1=tarvsmsmodem - Pixel:8990\r\n");
    TestView view = sender_.SendTestMms("+4799", nullptr);
    EXPECT_EQ(ReadFile(VaspQueueDirectory() + "TESTB7C3.INI"),
              "[Routing]\r\nMessageID=TESTB7C3\r\n[Recipients]\r\nRecip1=+4799/TYPE=VASP:tarvsmslite\r\n");
    EXPECT_EQ(ReadFile(VaspQueueDirectory() + "TESTB7C3.MMS"), image);
    EXPECT_EQ(site_.wakes, (std::vector<std::string>{"VASPOut Pixel:8990", "VASPOut tarvsmslite"}));
    EXPECT_EQ(view.mmsStatus, "Status:  Waiting");
    EXPECT_TRUE(state_.mmsPending);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(VaspQueueDirectory()), {}), 2);
}

// Without MMSTEST.MMS in the program directory, the send stops with one box whose caption states
// the failure and whose text is the full path it looked for; nothing is queued.
TEST_F(TestSenderTest, AMissingTemplateIsNamedInTheBox) {
    sender_.SendTestMms("123", nullptr);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error locating MMS message template file");
    EXPECT_EQ(boxes_.Boxes()[0].text, GetRealProgramDirectory() + "MMSTEST.MMS");
    EXPECT_FALSE(state_.mmsPending);
    EXPECT_TRUE(std::filesystem::is_empty(VaspQueueDirectory()));
}

// The MMS path mirrors the SMS one: a route error file gives Connection Error with its text as the
// detail, the control file's Routing section gives the retry count, and removing the message file
// sends the tick to the day's MMSC log.
TEST_F(TestSenderTest, FollowsTheMmsThroughRouteErrorRetriesAndTheLog) {
    Put(GetRealProgramDirectory() + "MMSTEST.MMS", "mms");
    sender_.SendTestMms("123", nullptr);
    std::string control = TestMmsControlPath(site_.tick);

    Put(data_ + "private/MMSCROUTE--tarvsmslite.ERR", "HTTP 503 from MMSC");
    TestView view = sender_.Tick("123");
    EXPECT_EQ(view.mmsStatus, "Status:  Connection Error");
    EXPECT_EQ(view.mmsDetail, "HTTP 503 from MMSC");
    ::unlink((data_ + "private/MMSCROUTE--tarvsmslite.ERR").c_str());

    Put(control, "[Routing]\r\nMessageID=TESTB7C3\r\nRetryCount=2\r\nLastErrorInfo=connection refused\r\n"
                 "[Recipients]\r\nRecip1=123/TYPE=VASP:tarvsmslite\r\n");
    view = sender_.Tick("123");
    EXPECT_EQ(view.mmsStatus, "Status:  Retry pending, 2 attempts");
    EXPECT_EQ(view.mmsDetail, "Last Error Info:  connection refused");

    // The log's sixth field is the result, the seventh the identifier.
    Put(MmscLog(), "t,OUT,a,123,tarvsmslite,ERROR 0xE3 refused,TESTB7C3,99\r\n");
    ::unlink(TestMmsMessagePath(site_.tick).c_str());
    // Only the message file is removed, yet the test completes; the detail runs from the sixth
    // field through the seventh, while the status keeps just ERROR.
    view = sender_.Tick("123");
    EXPECT_EQ(view.mmsStatus, "Status:  ERROR");
    EXPECT_EQ(view.mmsDetail, "ERROR 0xE3 refused,TESTB7C3");
    EXPECT_TRUE(state_.mmsDone);
}

// With the wizard page active, Tick reports whether Finish may be enabled: it is false before any
// test is sent and while both tests are pending.
TEST_F(TestSenderTest, CancelDeletesTheFilesAndTheNextTickCompletesTheTests) {
    Put(GetRealProgramDirectory() + "MMSTEST.MMS", "mms");
    state_.pageActive = true;
    EXPECT_EQ(sender_.Tick("123").wizardFinishEnabled, false);
    sender_.SendTestSms("123", nullptr);
    sender_.SendTestMms("123", nullptr);
    EXPECT_EQ(sender_.Tick("123").wizardFinishEnabled, false);
    // When each deletion succeeds, Cancel removes the request, control and message files without
    // touching the services.
    sender_.Cancel();
    EXPECT_FALSE(std::filesystem::exists(Request()));
    EXPECT_FALSE(std::filesystem::exists(TestMmsMessagePath(site_.tick)));
    EXPECT_FALSE(std::filesystem::exists(TestMmsControlPath(site_.tick)));
    EXPECT_TRUE(site_.calls.empty());
    EXPECT_TRUE(sender_.CancelVisible()); // until the tick finds the files gone
    // The tick that finds the files gone finishes both tests with empty statuses and hides Cancel.
    TestView view = sender_.Tick("123");
    EXPECT_EQ(view.smsStatus, "");
    EXPECT_EQ(view.mmsStatus, "");
    EXPECT_FALSE(sender_.CancelVisible());
    EXPECT_EQ(view.wizardFinishEnabled, true); // a cancelled test counts as completed
}

// A directory in the request's place cannot be removed as a file, so Cancel stops the services,
// waits 1000 ms and starts them again, in that order.
TEST_F(TestSenderTest, CancelStopsTheServicesForAFileThatWillNotGo) {
    sender_.SendTestSms("123", nullptr);
    // A request the service holds in a way deleting cannot undo: here a directory in its place.
    ::unlink(Request().c_str());
    std::filesystem::create_directories(Request() + "/held");
    sender_.Cancel();
    EXPECT_EQ(site_.calls, (std::vector<std::string>{"stop", "sleep 1000", "start"}));
}

// Port 0, a missing port and a non-numeric port all give 8800, and an empty or missing IPAddress
// gives 127.0.0.1.
TEST_F(TestSenderTest, WebInterfaceAddressAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"[SMSGW]\r\nWebPort=0\r\nIPAddress=\r\n", "http://127.0.0.1:8800/"},
        {"[SMSGW]\r\n", "http://127.0.0.1:8800/"},
        {"[SMSGW]\r\nWebPort=8081\r\nIPAddress=192.168.1.5\r\n", "http://192.168.1.5:8081/"},
        {"[SMSGW]\r\nWebPort=web\r\n", "http://127.0.0.1:8800/"},
    };
    for (const auto& [ini, url] : cases) {
        tree_.Write("data/SMSGW.INI", ini);
        EXPECT_EQ(WebInterfaceUrl(), url) << ini;
    }
}

// The hooks, in order, report whether the account store opens, report whether an account exists,
// run the editor (which adds an account only when editorAdds is set), and close the store. Each
// scripted answer must be used exactly once, which UnusedAnswers checks at the end.
TEST_F(TestSenderTest, WebLoginsNeedAnAccountAndTheOperatorMayCreateTheFirst) {
    struct Accounts {
        bool opens = true;
        bool exists = false;
        bool editorAdds = false;
        int closed = 0;
        int edited = 0;
        UserAccountHooks Hooks() {
            return {[this] { return opens; }, [this] { return exists; },
                    [this](void*) {
                        ++edited;
                        exists = editorAdds;
                        return editorAdds;
                    },
                    [this] { ++closed; }};
        }
    };
    const char* question =
        "No user accounts are defined.\r\nCreate a user account to access the web interface?";

    // Declining the question opens neither the editor nor the browser, yet the store is still
    // closed once.
    Accounts declined;
    boxes_.Expect(MessageAnswer::No, question);
    EXPECT_FALSE(sender_.OpenWebInterface(declined.Hooks(), nullptr));
    EXPECT_EQ(declined.edited, 0);
    EXPECT_EQ(declined.closed, 1);

    // Accepting runs the editor once, and the account it adds lets the browser open.
    Accounts created{true, false, true};
    boxes_.Expect(MessageAnswer::Yes, question);
    EXPECT_TRUE(sender_.OpenWebInterface(created.Hooks(), nullptr));
    EXPECT_EQ(created.edited, 1);
    EXPECT_EQ(created.closed, 1);

    Accounts present{true, true};
    EXPECT_TRUE(sender_.OpenWebInterface(present.Hooks(), nullptr));
    EXPECT_EQ(present.closed, 1); // closed although nothing was asked

    // When the store does not open, no question is asked and nothing is opened.
    Accounts noFile{false};
    EXPECT_FALSE(sender_.OpenWebInterface(noFile.Hooks(), nullptr));

    // With logins switched off no account is looked at.
    tree_.Write("data/SMSGW.INI", "[SMSGW]\r\nWebAuth=No\r\nWebPort=9000\r\n");
    EXPECT_TRUE(sender_.OpenWebInterface(noFile.Hooks(), nullptr));

    // Until the account work is wired in, no account is known and none can be made.
    tree_.Write("data/SMSGW.INI", "[SMSGW]\r\n");
    boxes_.Expect(MessageAnswer::Yes, question);
    // NoAccountsKnown reports no account even after the operator agrees, so the browser is not
    // opened.
    EXPECT_FALSE(sender_.OpenWebInterface(NoAccountsKnown(), nullptr));

    // Three URLs are opened: for the created account, the existing one and the run with logins
    // off; the declined, unopened and unknown-account runs open none.
    EXPECT_EQ(site_.opened, (std::vector<std::string>{"http://127.0.0.1:8800/", "http://127.0.0.1:8800/",
                                                      "http://127.0.0.1:9000/"}));
    EXPECT_EQ(boxes_.UnusedAnswers(), 0u);
}

// A 200000-byte destination receives the 100003-byte source and ends up the same length, so
// whatever lay beyond the copied bytes is cut off.
TEST_F(TestSenderTest, CopyFileContentsCopiesAndCutsWhatWasBeyond) {
    std::string source = tree_.Write("source", std::string(100000, 'a') + "end");
    std::string destination = tree_.Write("destination", std::string(200000, 'z'));
    int in = ::open(source.c_str(), O_RDONLY);
    int out = ::open(destination.c_str(), O_WRONLY);
    EXPECT_TRUE(CopyFileContents(in, out));
    ::close(out);
    EXPECT_EQ(ReadFile(destination), ReadFile(source));

    // A destination that takes no writes fails the copy.
    int readOnly = ::open(destination.c_str(), O_RDONLY);
    ::lseek(in, 0, SEEK_SET);
    EXPECT_FALSE(CopyFileContents(in, readOnly));
    ::close(readOnly);
    ::close(in);
}

} // namespace
} // namespace tarv
