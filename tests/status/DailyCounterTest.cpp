#include "status/DailyCounter.h"

#include "CounterFile.h"
#include "TempSite.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::PutCounter;
using testing::Ramp;
using testing::TempSite;

TEST(DayOfYearTest, FollowsTheGatewaysLeapYearRule) {
    struct Case {
        CalendarDate date;
        unsigned day;
    } cases[] = {
        {{2014, 1, 1}, 1},     {{2015, 3, 1}, 60},    {{2016, 2, 29}, 60}, {{2016, 3, 1}, 61},
        {{2015, 12, 31}, 365}, {{2016, 12, 31}, 366}, {{2100, 3, 1}, 61}, // every fourth year, 2100 included
    };
    for (const Case& c : cases)
        EXPECT_EQ(DayOfYear(c.date), c.day) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(LastDayOfYear(2012), 366u);
    EXPECT_EQ(LastDayOfYear(2014), 365u);
}

class DailyCounterTest : public ::testing::Test {
  protected:
    std::string Path(int year) const { return CounterFilePath(site_.PrivateDir(), "SMSSENT", year); }
    DailyCounts Read(const CalendarDate& date) const {
        return ReadDailyCounter(site_.PrivateDir(), "SMSSENT", date);
    }
    TempSite site_;
};

TEST_F(DailyCounterTest, FileNameCarriesCounterAndYear) {
    EXPECT_EQ(Path(2014), site_.PrivateDir() + "STATS/SMSSENT-2014.CTR");
}

// Each year's file holds a ramp: the current years' count k is 1000 + k, the previous years' k + 1,
// so every sum below names exactly the days it adds.
TEST_F(DailyCounterTest, FirstDaysOfAYearReachIntoThePreviousYear) {
    struct Case {
        const char* what;
        CalendarDate date;
        DailyCounts expected;
    } cases[] = {
        // January 1: Dec 26-31 (365..360) and Dec 3-31 (365..337) of a 365-day year; count 366 unused.
        {"Jan 1 after a common year", {2015, 1, 1}, {1000, 1000 + 2175, 1000 + 10179}},
        // After a leap year the previous year ends on day 366.
        {"Jan 1 after a leap year", {2013, 1, 1}, {1000, 1000 + 2181, 1000 + 10208}},
        // Day 10: the week stays in this year, the month takes 20 days of the previous one.
        {"Jan 10", {2015, 1, 10}, {1009, 7 * 1006, 10045 + 7110}},
    };
    for (const Case& c : cases) {
        TempSite site;
        PutCounter(CounterFilePath(site.PrivateDir(), "SMSSENT", c.date.year), Ramp(1000));
        PutCounter(CounterFilePath(site.PrivateDir(), "SMSSENT", c.date.year - 1), Ramp(1));
        DailyCounts got = ReadDailyCounter(site.PrivateDir(), "SMSSENT", c.date);
        EXPECT_EQ(got.today, c.expected.today) << c.what;
        EXPECT_EQ(got.last7, c.expected.last7) << c.what;
        EXPECT_EQ(got.last30, c.expected.last30) << c.what;
    }
}

TEST_F(DailyCounterTest, MarchFirstOfALeapYearIsDay61AndReadsNoPreviousYear) {
    PutCounter(Path(2016), Ramp(1000));
    PutCounter(Path(2015), std::vector<std::uint32_t>(kCounterDays, 1000000));
    DailyCounts got = Read({2016, 3, 1});
    EXPECT_EQ(got.today, 1060u);
    EXPECT_EQ(got.last7, 7u * 1057);   // days 55..61
    EXPECT_EQ(got.last30, 15u * 2091); // days 32..61
}

TEST_F(DailyCounterTest, ShortFileCountsZeroBeyondItsEnd) {
    PutCounter(Path(2015), std::vector<std::uint32_t>(kCounterDays, 1), 100); // 25 days
    DailyCounts day25 = Read({2015, 1, 25});
    EXPECT_EQ(day25.today, 1u);
    EXPECT_EQ(day25.last7, 7u);
    EXPECT_EQ(day25.last30, 25u);
    DailyCounts day41 = Read({2015, 2, 10});
    EXPECT_EQ(day41.today, 0u);
    EXPECT_EQ(day41.last7, 0u);
    EXPECT_EQ(day41.last30, 14u); // days 12..25
}

TEST_F(DailyCounterTest, MissingFilesReadAsZerosYetThePreviousYearStillCounts) {
    DailyCounts none = Read({2015, 1, 3});
    EXPECT_EQ(none.today + none.last7 + none.last30, 0u);
    PutCounter(Path(2014), Ramp(1));
    DailyCounts got = Read({2015, 1, 3});
    EXPECT_EQ(got.today, 0u);
    EXPECT_EQ(got.last7, 365u + 364 + 363 + 362);
    EXPECT_EQ(got.last30, 9504u); // days 339..365
}

TEST_F(DailyCounterTest, LargeCountsDoNotWrap) {
    PutCounter(Path(2015), std::vector<std::uint32_t>(kCounterDays, 0xFFFFFFFFu));
    DailyCounts got = Read({2015, 6, 1});
    EXPECT_EQ(got.last30, 30ull * 0xFFFFFFFFull);
}

} // namespace
} // namespace tarv
