#pragma once
// The day-by-day history of a statistics row, for the status page's charts: the figure of each of
// the last days (one or two counters added, as the row shows them), oldest first, today last.
// Days without a counter file, or without a count in it, read as zero.

#include "status/DailyCounter.h"
#include "status/StatusRefresh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarv {

struct DayCount {
    CalendarDate date;
    std::uint64_t count = 0;
};

// The calendar date days before date (days may cross months and years).
CalendarDate DaysBefore(const CalendarDate& date, unsigned days);

// The row's figures for the days days ending with today.
std::vector<DayCount> ReadCounterHistory(const std::string& privateDataDir, const StatisticsRow& row,
                                         const CalendarDate& today, unsigned days = kLastMonthDays);

} // namespace tarv
