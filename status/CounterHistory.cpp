/*
 * Builds a day-by-day history by stepping dates back with `std::chrono` and adding up the row's
 * counters for each date. Year files come from `ReadCounterYear` and are cached per counter and
 * year, so a range that crosses New Year reads two files per counter.
 */
#include "status/CounterHistory.h"

#include <array>
#include <chrono>
#include <map>
#include <string_view>
#include <utility>

namespace tarv {

CalendarDate DaysBefore(const CalendarDate& date, unsigned days) {
    using namespace std::chrono;
    // Working in `sys_days` lets chrono handle month and year boundaries. For example, 2024-03-01
    // minus 1 day gives 2024-02-29.
    sys_days day = sys_days(year_month_day(year(date.year), month(static_cast<unsigned>(date.month)),
                                           std::chrono::day(static_cast<unsigned>(date.day)))) -
                   std::chrono::days(days);
    year_month_day ymd(day);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::vector<DayCount> ReadCounterHistory(const std::string& privateDataDir, const StatisticsRow& row,
                                         const CalendarDate& today, unsigned days) {
    std::vector<DayCount> history;
    history.reserve(days);
    // Each counter's file of a year is read once, however many of its days the history shows.
    std::map<std::pair<std::string_view, int>, std::array<std::uint32_t, kCounterDays>> years;
    // `back` runs from `days - 1` down to 0, so the oldest date comes first and today (`back` 0)
    // last. With `days` 0 the history is empty.
    for (unsigned back = days; back-- > 0;) {
        DayCount day;
        day.date = DaysBefore(today, back);
        for (const char* counter : row.counters) {
            // Null entries are skipped, for rows that show a single counter.
            if (counter == nullptr)
                continue;
            // The key holds a view of the counter's text, which the row must keep alive while the
            // map is in use.
            const std::pair<std::string_view, int> key{counter, day.date.year};
            auto year = years.find(key);
            if (year == years.end())
                year = years.emplace(key, ReadCounterYear(privateDataDir, counter, key.second)).first;
            // `DayOfYear` is 1-based, hence the `- 1` for the array index.
            day.count += year->second[DayOfYear(day.date) - 1];
        }
        history.push_back(day);
    }
    return history;
}

} // namespace tarv
