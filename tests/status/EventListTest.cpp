#include "status/EventList.h"

#include "TempSite.h"

#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <thread>

namespace tarv {
namespace {

using testing::TempSite;

// A list that keeps at most `room` lines, newest first.
struct ListSink : EventLineSink {
    bool InsertAtTop(const std::string& line) override {
        if (lines.size() >= room)
            return false;
        lines.push_front(line);
        return true;
    }
    std::deque<std::string> lines;
    std::size_t room = 1000;
};

// The text of each line after its time stamp ("YYYY-MM-DD hh:mm:ss - ").
std::vector<std::string> Texts(const ListSink& sink) {
    std::vector<std::string> texts;
    for (const std::string& line : sink.lines)
        texts.push_back(line.substr(22));
    return texts;
}

class EventListTest : public ::testing::Test {
  protected:
    void Event(const char* source, const char* text, EventType type = EventType::Error) {
        EventLog log;
        ASSERT_TRUE(log.Open(path_));
        ASSERT_TRUE(log.Write(type, source, {text}));
    }
    EventRefreshResult Refresh(std::size_t bufferSize = kEventReadBufferSize) {
        return RefreshEventList(state_, path_, sink_, bufferSize);
    }
    TempSite site_;
    std::string path_ = site_.Root() + "events.db";
    EventViewerState state_;
    ListSink sink_;
};

TEST_F(EventListTest, NewestFirstOtherSourcesSkippedButPassed) {
    Event("TarvSMS", "one");
    Event("Other", "not ours");
    Event("tarvsms", "two", EventType::Warning); // the source compares without regard to case
    Event("Other", "not ours either");
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>{"Warning: two", "Error: one"}));
    EXPECT_EQ(state_.nextRecord, 5u); // past the last record, although it was not shown

    // Nothing new: nothing added.
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_EQ(sink_.lines.size(), 2u);

    // A new event goes on top; the older lines keep their order below it.
    Event("TarvSMS", "three", EventType::Information);
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>{"Info: three", "Warning: two", "Error: one"}));
}

TEST_F(EventListTest, InformationAuditAndUnknownTypesShowAsInfo) {
    for (EventType type : {EventType::Information, EventType::AuditSuccess, EventType::AuditFailure,
                           static_cast<EventType>(0)})
        Event("TarvSMS", "x", type);
    Refresh();
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>(4, "Info: x")));
}

TEST_F(EventListTest, LineCarriesLocalTimeAndIsCutTo2047Characters) {
    EventRecord record;
    record.eventType = static_cast<std::uint16_t>(EventType::Error);
    std::tm local{};
    local.tm_year = 2014 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 9;
    local.tm_min = 8;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    record.timeGenerated = std::mktime(&local);
    record.strings = {"Modem off-line", "second string not shown"};
    EXPECT_EQ(FormatEventLine(record), "2014-06-15 09:08:07 - Error: Modem off-line");

    // Stamp and type take 29 characters; the euro sign's three bytes would end at 2049.
    record.strings = {std::string(2017, 'a') + "\xE2\x82\xAC" + std::string(100, 'b')};
    std::string line = FormatEventLine(record);
    EXPECT_EQ(line.size(), 2046u); // the euro sign is dropped whole
    EXPECT_EQ(line.back(), 'a');
    record.strings.clear();
    EXPECT_EQ(FormatEventLine(record).substr(22), "Error: ");
}

TEST_F(EventListTest, RefusedLineStopsAtThatRecord) {
    for (const char* text : {"a", "b", "c"})
        Event("TarvSMS", text);
    sink_.room = 2;
    EXPECT_EQ(Refresh(), EventRefreshResult::ListRefused);
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>{"Error: b", "Error: a"}));
    EXPECT_EQ(state_.nextRecord, 3u); // the refused record is read again next time
    sink_.room = 10;
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_EQ(Texts(sink_).front(), "Error: c");
}

TEST_F(EventListTest, RecordThatDoesNotFitStopsTheRefresh) {
    Event("TarvSMS", "short");
    Event("TarvSMS", std::string(300, 'L').c_str());
    std::size_t small = EventRecordSize("TarvSMS", {"short"}) + 16;
    EXPECT_EQ(Refresh(small), EventRefreshResult::RecordTooLarge);
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>{"Error: short"}));
    EXPECT_EQ(state_.nextRecord, 2u);
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_EQ(sink_.lines.size(), 2u);
}

TEST_F(EventListTest, ClearEmptiesTheLogAndOnlyNewEventsFollow) {
    Event("TarvSMS", "old");
    Refresh();
    ASSERT_TRUE(ClearEventStore(path_));
    sink_.lines.clear();
    state_.nextRecord = 0;
    EXPECT_EQ(Refresh(), EventRefreshResult::Done);
    EXPECT_TRUE(sink_.lines.empty());
    Event("TarvSMS", "new");
    Refresh();
    EXPECT_EQ(Texts(sink_), (std::vector<std::string>{"Error: new"}));
}

TEST_F(EventListTest, RefreshesWhileAServiceWritesSeeEveryEventOnceInOrder) {
    constexpr int kEvents = 400;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // A failed write ends the test's refresh loop as the last write does, so that the failure
        // is reported instead of the loop waiting for ever.
        struct Finished {
            std::atomic<bool>& done;
            ~Finished() { done = true; }
        } finished{done};
        EventLog log;
        ASSERT_TRUE(log.Open(path_)) << log.Message();
        for (int i = 0; i < kEvents; ++i)
            ASSERT_TRUE(
                log.Write(EventType::Information, i % 3 == 0 ? "Other" : "TarvSMS", {std::to_string(i)}));
    });
    // A small buffer makes every refresh read in several seeks and sequential reads.
    std::size_t small = 3 * EventRecordSize("TarvSMS", {"399"});
    while (!done)
        ASSERT_EQ(Refresh(small), EventRefreshResult::Done);
    writer.join();
    ASSERT_EQ(Refresh(small), EventRefreshResult::Done);

    std::vector<std::string> expected;
    for (int i = kEvents - 1; i >= 0; --i)
        if (i % 3 != 0)
            expected.push_back("Info: " + std::to_string(i));
    EXPECT_EQ(Texts(sink_), expected);
}

TEST_F(EventListTest, UnopenableLogIsReported) {
    EXPECT_EQ(RefreshEventList(state_, "/proc/none/events.db", sink_), EventRefreshResult::OpenFailed);
    EXPECT_FALSE(ClearEventStore("/proc/none/events.db"));
}

} // namespace
} // namespace tarv
