#include "status/CounterHistory.h"

#include <chrono>

namespace tarv {

CalendarDate DaysBefore(const CalendarDate& date, unsigned days) {
    using namespace std::chrono;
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
    for (unsigned back = days; back-- > 0;) {
        DayCount day;
        day.date = DaysBefore(today, back);
        for (const char* counter : row.counters)
            if (counter != nullptr)
                day.count += ReadDailyCounter(privateDataDir, counter, day.date).today;
        history.push_back(day);
    }
    return history;
}

} // namespace tarv
