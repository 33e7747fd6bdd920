/*
 * Checks StatusMonitor::Refresh against a FakeSources whose public fields supply the service
 * states, port-conflict blocks, clock, queue counts and file locations inside a TempSite. Each
 * test writes SMSGW.INI and error files, sets the fake's fields, calls Refresh and compares the
 * returned StatusView. The fixture's monitor_ keeps its state between refreshes, so tests that
 * must count queues on every call make a fresh StatusMonitor instead.
 */
#include "status/StatusRefresh.h"

#include "CounterFile.h"
#include "TempSite.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::PutCounter;
using testing::TempSite;

// Each override returns a public field, so a test sets an outcome by assigning it; the counters
// record how often service states were queried and each port block was opened.
class FakeSources : public StatusSources {
  public:
    explicit FakeSources(const TempSite& site) : site_(site) {}
    ServiceStates Services() override {
        ++serviceQueries;
        return states;
    }
    // A nullopt here stands for a block that is not there; the service-status cases below show
    // what Refresh makes of it.
    std::optional<PortConflicts> SmsPortConflicts() override {
        ++smsBlockOpens;
        return smsBlock;
    }
    std::optional<PortConflicts> MmscPortConflicts() override {
        ++mmscBlockOpens;
        return mmscBlock;
    }
    CalendarDate Today() override { return today; }
    std::uint64_t NowSeconds() override { return now; }
    unsigned CountSmsQueue() override { return smsQueue; }
    unsigned CountMmsQueue() override { return mmsQueue; }
    // Built from the same DataDir that Ini() writes to, so Refresh reads the INI the test just
    // wrote.
    std::string SmsIniPath() override { return site_.DataDir() + "SMSGW.INI"; }
    std::string PrivateDataDirectory() override { return site_.PrivateDir(); }

    ServiceStates states{true, true, true, true};
    std::optional<PortConflicts> smsBlock = PortConflicts{};
    std::optional<PortConflicts> mmscBlock = PortConflicts{};
    // The year matches the 2014 counter files written by the statistics test.
    CalendarDate today{2014, 6, 15};
    std::uint64_t now = 5;
    unsigned smsQueue = 0, mmsQueue = 0;
    int serviceQueries = 0, smsBlockOpens = 0, mmscBlockOpens = 0;

  private:
    // Held by reference, so the fake must not outlive its TempSite; the fixture declares site_
    // before sources_ for that reason.
    const TempSite& site_;
};

class StatusRefreshTest : public ::testing::Test {
  protected:
    void Ini(const std::string& body) {
        // Each call replaces the whole file; the body's entries must end in "\r\n" themselves.
        testing::WriteFile(site_.DataDir() + "SMSGW.INI", "[SMSGW]\r\n" + body);
    }
    void ErrorFile(const std::string& name, const std::string& text) {
        testing::WriteFile(site_.PrivateDir() + name, text);
    }
    // Constructed first, so the platform configuration points at this site before sources_ and
    // monitor_ use it.
    TempSite site_;
    FakeSources sources_{site_};
    StatusMonitor monitor_;
};

// The first three cases fit a default threshold of 100: 100 gives no alert, 101 does, and a zero
// count shows as "Empty". A threshold of 0 never alerts, even at 5000.
TEST_F(StatusRefreshTest, QueueAlertOnlyAboveANonZeroThreshold) {
    struct Case {
        const char* ini;
        unsigned count;
        const char* text;
        bool alert;
    } cases[] = {
        {"", 100, "100", false},
        {"", 101, "101", true},
        {"", 0, "Empty", false},
        {"AlertEMailQueueSize=0\r\n", 5000, "5000", false},
        {"AlertEMailQueueSize=3\r\n", 4, "4", true},
        {"AlertEMailQueueSize=junk\r\n", 1, "1", false}, // reads as 0: never red
    };
    for (const Case& c : cases) {
        Ini(c.ini);
        // A fresh monitor per case, because the clock never moves here and monitor_ would skip
        // counting within ten seconds.
        StatusMonitor monitor;
        sources_.smsQueue = c.count;
        sources_.mmsQueue = c.count;
        StatusView view = monitor.Refresh(sources_);
        ASSERT_TRUE(view.queuesCounted);
        EXPECT_EQ(view.smsQueueText, c.text) << c.ini << c.count;
        EXPECT_EQ(view.mmsQueueText, c.text) << c.ini << c.count;
        EXPECT_EQ(view.smsQueueAlert, c.alert) << c.ini << c.count;
        EXPECT_EQ(view.mmsQueueAlert, c.alert) << c.ini << c.count;
    }
}

// Trace: at now=5 the count 101 alerts; at 14 the queue is not counted and the old alert stays
// although the queue holds 1; at 15 it is counted again, shows "1" and the alert clears.
TEST_F(StatusRefreshTest, QueuesAreCountedAtMostEveryTenSecondsAndTheAlertIsKept) {
    sources_.smsQueue = 101;
    EXPECT_TRUE(monitor_.Refresh(sources_).queuesCounted);
    sources_.smsQueue = 1;
    sources_.now += 9;
    StatusView between = monitor_.Refresh(sources_);
    EXPECT_FALSE(between.queuesCounted);
    EXPECT_TRUE(between.smsQueueAlert);
    sources_.now += 1;
    StatusView later = monitor_.Refresh(sources_);
    EXPECT_TRUE(later.queuesCounted);
    EXPECT_EQ(later.smsQueueText, "1");
    EXPECT_FALSE(later.smsQueueAlert);
}

// Expected: Modem5's error is read from its own name; the port COM3: finds its error in COM3-.ERR;
// the empty Modem202 ends the list, so Modem205.ERR is never read. Each entry reads "name :
// text\r\n".
TEST_F(StatusRefreshTest, ModemErrorsOfTheConfiguredModems) {
    std::string ini = "Modem5=Modem5\r\nModem201=COM3:\r\nModem202=\r\nModem205=Modem205\r\n";
    Ini(ini);
    ErrorFile("Modem5.ERR", "No network");
    ErrorFile("COM3-.ERR", "Port busy");
    ErrorFile("Modem205.ERR", "never read");
    StatusView view = monitor_.Refresh(sources_);
    EXPECT_EQ(view.modemText, "Modem5 : No network\r\nCOM3: : Port busy\r\n");
    EXPECT_TRUE(view.modemAlert);

    // Past Modem201 the list goes on while entries are set.
    Ini("Modem201=COM3:\r\nModem202=M202\r\nModem203=M203\r\nModem205=Modem205\r\n");
    ErrorFile("M203.ERR", "late");
    // COM3-.ERR is still there from above; Modem5 is no longer listed, and Modem205 is skipped
    // because Modem204 is unset.
    EXPECT_EQ(monitor_.Refresh(sources_).modemText, "COM3: : Port busy\r\nM203 : late\r\n");
}

TEST_F(StatusRefreshTest, ModemInformationWithoutErrorsOrService) {
    Ini("Modem1=Modem1\r\n");
    ErrorFile("Modem1.ERR", ""); // present but empty: no error
    StatusView quiet = monitor_.Refresh(sources_);
    EXPECT_EQ(quiet.modemText, "");
    EXPECT_FALSE(quiet.modemAlert);

    // Eight bytes with a NUL after "cut": the shown text stops at the NUL.
    ErrorFile("Modem1.ERR", std::string("cut\0here", 8));
    EXPECT_EQ(monitor_.Refresh(sources_).modemText, "Modem1 : cut\r\n");

    ErrorFile("Modem1.ERR", std::string(400, 'e')); // only the first 250 bytes are read
    EXPECT_EQ(monitor_.Refresh(sources_).modemText, "Modem1 : " + std::string(250, 'e') + "\r\n");

    // With the SMS service inactive, the modem text is replaced by this message, errors or not.
    sources_.states.smsActive = false;
    StatusView inactive = monitor_.Refresh(sources_);
    EXPECT_EQ(inactive.modemText, "Service is NOT active");
    EXPECT_TRUE(inactive.modemAlert);
}

// Untrimmed, M1 to M9 give 2+3+200+2 = 207 characters each and M10 gives 208, 2071 in all; the
// test expects a cut at 1023.
TEST_F(StatusRefreshTest, ModemInformationIsLimitedTo1023Characters) {
    std::string ini;
    for (int i = 1; i <= 10; ++i) {
        ini += "Modem" + std::to_string(i) + "=M" + std::to_string(i) + "\r\n";
        ErrorFile("M" + std::to_string(i) + ".ERR", std::string(200, 'x'));
    }
    Ini(ini);
    std::string text = monitor_.Refresh(sources_).modemText;
    EXPECT_EQ(text.size(), 1023u);
    EXPECT_EQ(text.substr(0, 10), "M1 : xxxxx");
}

// The cases read ServiceStates as SMS installed, SMS active, MMSC installed, MMSC active. Checks
// run SMS first (installed, active, web port, SMPP port), then the MMSC likewise, and the first
// failure wins.
TEST_F(StatusRefreshTest, ServiceStatusNamesTheFirstProblemSmsFirst) {
    PortConflicts none, web{true, false}, smpp{false, true}, both{true, true};
    struct Case {
        ServiceStates states;
        std::optional<PortConflicts> sms, mmsc;
        const char* text;
        bool alert;
    } cases[] = {
        {{false, false, true, true}, none, none, "Service is NOT Installed", true},
        {{true, false, true, true}, none, none, "Service is NOT Active", true},
        {{true, true, true, false}, web, none, "ERROR:  Web Port already in use", true}, // MMSC not looked at
        {{true, true, true, true}, both, none, "ERROR:  Web Port already in use", true},
        {{true, true, true, true}, smpp, none, "ERROR:  SMPP Server Port already in use", true},
        {{true, true, false, false}, none, none, "Service is NOT Installed", true},
        {{true, true, true, false}, std::nullopt, none, "Service is NOT Active", true},
        {{true, true, true, true}, none, web, "ERROR:  MM7 Port already in use", true},
        {{true, true, true, true}, none, smpp, "ERROR:  SMPP Port already in use", true},
        {{true, true, true, true}, std::nullopt, std::nullopt, "Service is Active", false},
        {{true, true, true, true}, none, none, "Service is Active", false},
    };
    for (const Case& c : cases) {
        sources_.states = c.states;
        sources_.smsBlock = c.sms;
        sources_.mmscBlock = c.mmsc;
        StatusView view = monitor_.Refresh(sources_);
        EXPECT_EQ(view.serviceText, c.text);
        EXPECT_EQ(view.serviceAlert, c.alert) << c.text;
    }
    // The MMSC block is not opened once the SMS gateway service has reported a problem.
    sources_.states = {true, true, true, true};
    sources_.smsBlock = web;
    // Reset, since the loop above opened the MMSC block many times.
    sources_.mmscBlockOpens = 0;
    monitor_.Refresh(sources_);
    EXPECT_EQ(sources_.mmscBlockOpens, 0);
}

// Every daily slot holds the same value; the expected rows fit one, seven and thirty days of it,
// e.g. 2, 14, 60. The MMS Sent row adds the VASP and MMSC files: 1+3 = 4, 28, 120.
TEST_F(StatusRefreshTest, StatisticsAddTwoCounterRowsAndShowZeroAsEmpty) {
    auto put = [&](const char* name, std::uint32_t value) {
        PutCounter(CounterFilePath(site_.PrivateDir(), name, 2014),
                   std::vector<std::uint32_t>(kCounterDays, value));
    };
    put("SMSSENT", 2);
    put("MMSOUT-VASP", 1);
    put("MMSOUT-MMSC", 3);
    put("MMSIN-MODEM", 0);
    StatusView view = monitor_.Refresh(sources_);
    EXPECT_EQ(view.statistics[1], (std::array<std::string, 3>{"2", "14", "60"}));  // SMS Sent
    EXPECT_EQ(view.statistics[6], (std::array<std::string, 3>{"4", "28", "120"})); // MMS Sent
    EXPECT_EQ(view.statistics[7], (std::array<std::string, 3>{"", "", ""}));       // MMS Received
    EXPECT_EQ(view.statistics[0], (std::array<std::string, 3>{"", "", ""}));       // no file
}

// The cases expect installed only when both services are installed, stop only when both are
// active, and start when installed with either one inactive.
TEST_F(StatusRefreshTest, ServiceButtonsFollowBothServices) {
    struct Case {
        ServiceStates states;
        bool installed, start, stop;
    } cases[] = {
        {{true, true, true, true}, true, false, true},
        {{true, true, true, false}, true, true, false},
        {{true, false, true, false}, true, true, false},
        {{true, true, false, false}, false, false, false},
        {{false, false, false, false}, false, false, false},
    };
    for (const Case& c : cases) {
        sources_.states = c.states;
        StatusView view = monitor_.Refresh(sources_);
        EXPECT_EQ(view.installed, c.installed);
        EXPECT_EQ(view.startEnabled, c.start);
        EXPECT_EQ(view.stopEnabled, c.stop);
    }
}

} // namespace
} // namespace tarv
