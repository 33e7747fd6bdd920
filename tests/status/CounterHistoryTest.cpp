// The day-by-day history behind the status page's charts.
#include "status/CounterHistory.h"

#include "CounterFile.h"
#include "TempSite.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using testing::TempSite;

// A year's file whose day k (from 1) holds base + k.
void PutYear(const std::string& privateDir, const char* counter, int year, std::uint32_t base) {
    testing::PutCounter(CounterFilePath(privateDir, counter, year), testing::Ramp(base + 1));
}

TEST(CounterHistoryTest, DaysBeforeCrossMonthsYearsAndLeapDays) {
    struct Case {
        CalendarDate from;
        unsigned back;
        CalendarDate to;
    } cases[] = {
        {{2017, 1, 10}, 0, {2017, 1, 10}},   {{2017, 1, 10}, 10, {2016, 12, 31}},
        {{2016, 3, 1}, 1, {2016, 2, 29}},    {{2015, 3, 1}, 1, {2015, 2, 28}},
        {{2017, 1, 10}, 29, {2016, 12, 12}},
    };
    for (const Case& c : cases) {
        CalendarDate got = DaysBefore(c.from, c.back);
        EXPECT_EQ(got.year * 10000 + got.month * 100 + got.day,
                  c.to.year * 10000 + c.to.month * 100 + c.to.day)
            << c.back;
    }
}

TEST(CounterHistoryTest, ThirtyDaysAcrossTheYearBoundaryAddTheRowsCounters) {
    TempSite site;
    // "MMS Sent:" adds MMSOUT-VASP and MMSOUT-MMSC; the second has no file for the old year.
    PutYear(site.PrivateDir(), "MMSOUT-VASP", 2016, 1000);
    PutYear(site.PrivateDir(), "MMSOUT-VASP", 2017, 2000);
    PutYear(site.PrivateDir(), "MMSOUT-MMSC", 2017, 50000);
    const StatisticsRow& row = kStatisticsRows[6];
    ASSERT_STREQ(row.caption, "MMS Sent:");

    std::vector<DayCount> days = ReadCounterHistory(site.PrivateDir(), row, {2017, 1, 10});
    ASSERT_EQ(days.size(), 30u);
    // Oldest first: December 12 to 31 of 2016 (days 347 to 366 of a leap year), then January 1 to 10.
    EXPECT_EQ(days.front().date.year, 2016);
    EXPECT_EQ(days.front().date.month, 12);
    EXPECT_EQ(days.front().date.day, 12);
    EXPECT_EQ(days.front().count, 1000u + 347u);
    EXPECT_EQ(days[19].date.day, 31);
    EXPECT_EQ(days[19].count, 1000u + 366u);
    EXPECT_EQ(days[20].date.year, 2017);
    EXPECT_EQ(days[20].count, (2000u + 1u) + (50000u + 1u));
    EXPECT_EQ(days.back().date.day, 10);
    EXPECT_EQ(days.back().count, (2000u + 10u) + (50000u + 10u));

    // Without any file every day is there, at zero.
    std::vector<DayCount> none = ReadCounterHistory(site.PrivateDir(), kStatisticsRows[0], {2017, 1, 10});
    ASSERT_EQ(none.size(), 30u);
    for (const DayCount& day : none)
        EXPECT_EQ(day.count, 0u);
}

} // namespace
} // namespace tarv
