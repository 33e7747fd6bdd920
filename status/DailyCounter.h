#pragma once
// The services' daily statistics: one file per counter and year in the private-data directory
// ("STATS/<name>-<year>.CTR"), 366 little-endian 32-bit counts, one per day of the year.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

inline constexpr std::size_t kCounterDays = 366;
inline constexpr std::size_t kCounterFileSize = kCounterDays * 4;
inline constexpr unsigned kLastWeekDays = 7;
inline constexpr unsigned kLastMonthDays = 30;

// A calendar date as the local clock gives it (month and day from 1).
struct CalendarDate {
    int year = 1970;
    int month = 1;
    int day = 1;
};

// Today in local time.
CalendarDate LocalToday();

// The gateway's day of the year: January 1 is day 1, and in a year divisible by 4 every day from
// March on counts one more (February 29 is day 60).
unsigned DayOfYear(const CalendarDate& date);

// The last day a year's file uses: 366 for a year divisible by 4, else 365.
unsigned LastDayOfYear(int year);

// The three figures of one counter. The sums are kept wide so that adding many days, or two
// counters of one row, never wraps.
struct DailyCounts {
    std::uint64_t today = 0;
    std::uint64_t last7 = 0;
    std::uint64_t last30 = 0;
};

DailyCounts& operator+=(DailyCounts& total, const DailyCounts& more);

// The file of a counter for a year in statsParent (the private-data directory).
std::string CounterFilePath(const std::string& privateDataDir, std::string_view name, int year);

// The counts of a counter's file for a year, by day of the year (index 0 is day 1); a missing file
// or a missing count reads as zero.
std::array<std::uint32_t, kCounterDays> ReadCounterYear(const std::string& privateDataDir,
                                                        std::string_view name, int year);

// Reads a counter's figures for the given day from the files in privateDataDir; missing files and
// missing counts read as zero. The days before January 1 come from the previous year's file.
DailyCounts ReadDailyCounter(const std::string& privateDataDir, std::string_view name,
                             const CalendarDate& date);

// The same for today, in this site's private-data directory.
DailyCounts ReadDailyCounter(std::string_view name);

} // namespace tarv
