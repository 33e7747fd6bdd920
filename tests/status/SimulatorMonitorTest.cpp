/*
 * Tests the simulator's monitor modules: counters added directly with AddToCounter must read back
 * through ReadDailyCounter, and a simulator process started beside a temporary site must turn
 * commands into modem error files, counters and event-log entries. AllEvents and HasEvent search
 * the event store for the simulator's records. The simulator acts in its own time, so each check
 * after a command is polled with Eventually.
 */
#include "testbed/gwsim/MonitorModules.h"

#include "SimulatorProcess.h"
#include "TempSite.h"
#include "platform/EventLog.h"
#include "status/DailyCounter.h"
#include "status/EventList.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::Eventually;
using testing::SimulatorProcess;
using testing::TempSite;

// Returns an empty list when the store cannot be opened. Otherwise it seeks to record 0, then
// reads sequentially until ReadForwards fails, walking each filled buffer record by record.
std::vector<EventRecord> AllEvents() {
    std::vector<EventRecord> records;
    EventLog log;
    if (!log.Open(EventStorePath()))
        return records;
    std::vector<std::uint8_t> buffer(kEventReadBufferSize);
    std::size_t bytes = 0, needed = 0;
    bool read = log.ReadForwards(EventReadMode::Seek, 0, buffer.data(), buffer.size(), bytes, needed);
    while (read) {
        EventRecordWalker walker(buffer.data(), bytes);
        EventRecord record;
        while (walker.Next(record))
            records.push_back(record);
        read = log.ReadForwards(EventReadMode::Sequential, 0, buffer.data(), buffer.size(), bytes, needed);
    }
    return records;
}

// Rereads the whole log on every call, so it works as a polling condition.
bool HasEvent(const std::string& text, EventType type) {
    for (const EventRecord& r : AllEvents())
        if (r.source == "TarvSMS" && !r.strings.empty() && r.strings[0] == text &&
            r.eventType == static_cast<std::uint16_t>(type))
            return true;
    return false;
}

TEST(SimulatorCounterTest, CountsLandWhereTheConsoleReadsThem) {
    TempSite site;
    struct Case {
        CalendarDate date;
        std::uint32_t amount;
    } cases[] = {{{2016, 3, 1}, 5}, {{2015, 12, 31}, 7}, {{2016, 12, 31}, 9}, {{2014, 1, 1}, 1}};
    for (const Case& c : cases) {
        // Each amount is added twice, so today must read double it, e.g. 5 twice gives 10.
        ASSERT_TRUE(
            gwsim::AddToCounter(site.PrivateDir(), "SMSSENT", c.date.year, DayOfYear(c.date), c.amount));
        ASSERT_TRUE(
            gwsim::AddToCounter(site.PrivateDir(), "SMSSENT", c.date.year, DayOfYear(c.date), c.amount));
        EXPECT_EQ(ReadDailyCounter(site.PrivateDir(), "SMSSENT", c.date).today, 2u * c.amount);
        // The file size stays 1464 whether the year is a leap year (2016) or not (2015, 2014).
        EXPECT_EQ(testing::ReadFile(CounterFilePath(site.PrivateDir(), "SMSSENT", c.date.year)).size(),
                  1464u);
    }
    // A day number of 367 fits no year and is refused.
    EXPECT_FALSE(gwsim::AddToCounter(site.PrivateDir(), "SMSSENT", 2016, 367, 1));
}

TEST(SimulatorMonitorTest, WritesEventsErrorFilesAndCountersWhenTold) {
    TempSite site;
    testing::WriteFile(site.DataDir() + "SMSGW.INI",
                       "[SMSGW]\r\nWebPort=" + std::to_string(site::FreeLoopbackPort()) + "\r\n");
    SimulatorProcess simulator(site.Root(), "gwsvc");
    ASSERT_TRUE(simulator.Running());
    EXPECT_TRUE(Eventually(
        [] { return HasEvent("Tarv SMS Gateway Lite Edition service started.", EventType::Information); }));

    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=ModemError\nModem=COM1:\nText=No network"));
    std::string errorFile = site.PrivateDir() + "COM1-.ERR";
    EXPECT_TRUE(Eventually([&] { return testing::ReadFile(errorFile) == "No network"; }));
    // An empty Text removes the modem's error file.
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=ModemError\nModem=COM1:\nText="));
    EXPECT_TRUE(Eventually([&] { return ::access(errorFile.c_str(), F_OK) != 0; }));

    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=Count\nCounter=SMSSENT\nAmount=3"));
    // A Count without Amount adds one, so the total becomes 3 + 1 = 4.
    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=Count\nCounter=SMSSENT"));
    EXPECT_TRUE(
        Eventually([&] { return ReadDailyCounter(site.PrivateDir(), "SMSSENT", LocalToday()).today == 4; }));

    ASSERT_TRUE(gwsim::SendCommand(gwsim::Role::Sms, "Action=Event\nType=Warning\nText=Queue stuck"));
    EXPECT_TRUE(Eventually([] { return HasEvent("Queue stuck", EventType::Warning); }));

    // True only if SIGTERM ended it, which lets the simulator log its stop event checked next.
    EXPECT_TRUE(simulator.Stop());
    EXPECT_TRUE(HasEvent("Tarv SMS Gateway Lite Edition service stopped.", EventType::Information));
}

} // namespace
} // namespace tarv
