/*
 * Reads daily counters from year files named `STATS/<name>-<year>.CTR` in the private data
 * directory. Each file holds little-endian 32-bit counts indexed by day of the year.
 * `ReadDailyCounter` gives the counts for today, the last week and the last month, taking
 * early-January days from the previous year's file. `DayOfYear` maps a date to the 1-based index
 * the files use.
 */
#include "status/DailyCounter.h"

#include "config/Files.h"
#include "libs/acct/AcctLib.h"

#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace tarv {
namespace {

// Days before each month in a non-leap year; March 1 is day 1 + 59 = 60.
constexpr std::array<unsigned, 12> kDaysBeforeMonth = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr const char kStatsDirectory[] = "STATS/";
constexpr const char kCounterExtension[] = ".CTR";

bool IsGatewayLeapYear(int year) {
    return year % 4 == 0;
}

// The counts of one year's file; false when the file does not open. Bytes beyond what the file
// holds stay zero.
bool ReadCounterFile(const std::string& path, std::array<std::uint32_t, kCounterDays>& counts) {
    // Cleared first, so a file that does not open leaves every count at zero.
    counts.fill(0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Zero-initialized, so a short file leaves its missing days at zero.
    std::array<std::uint8_t, kCounterFileSize> bytes{};
    ReadFully(fd, bytes.data(), bytes.size());
    ::close(fd);
    for (std::size_t k = 0; k < kCounterDays; ++k) {
        const std::uint8_t* b = bytes.data() + 4 * k;
        // Little-endian: the bytes 0x01, 0x02, 0, 0 give 1 + 2·256 = 513.
        counts[k] = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                    static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    return true;
}

// Sum of the counts of days lastDay, lastDay - 1, ... going back at most `days` days, not before day 1.
std::uint64_t SumBack(const std::array<std::uint32_t, kCounterDays>& counts, unsigned lastDay,
                      unsigned days) {
    std::uint64_t sum = 0;
    // `i < lastDay` stops at day 1. For example, `lastDay` 3 with `days` 7 adds only days 3, 2 and
    // 1.
    for (unsigned i = 0; i < days && i < lastDay; ++i)
        sum += counts[lastDay - 1 - i];
    return sum;
}

} // namespace

CalendarDate LocalToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // `tm_year` counts from 1900 and `tm_mon` from 0.
    return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

unsigned DayOfYear(const CalendarDate& date) {
    // Month is clamped to 1..12, day to at least 1, and the result capped at `kCounterDays`. For
    // example, 2024-03-01 gives 1 + 59 + 1 = 61.
    int month = date.month < 1 ? 1 : date.month > 12 ? 12 : date.month;
    unsigned day = static_cast<unsigned>(date.day < 1 ? 1 : date.day);
    unsigned d = day + kDaysBeforeMonth[static_cast<std::size_t>(month - 1)];
    if (IsGatewayLeapYear(date.year) && month > 2)
        ++d;
    return d > kCounterDays ? static_cast<unsigned>(kCounterDays) : d;
}

unsigned LastDayOfYear(int year) {
    return IsGatewayLeapYear(year) ? 366 : 365;
}

DailyCounts& operator+=(DailyCounts& total, const DailyCounts& more) {
    total.today += more.today;
    total.last7 += more.last7;
    total.last30 += more.last30;
    return total;
}

std::string CounterFilePath(const std::string& privateDataDir, std::string_view name, int year) {
    std::string path = privateDataDir;
    path += kStatsDirectory;
    path += name;
    path += '-';
    path += std::to_string(static_cast<unsigned>(year));
    path += kCounterExtension;
    return path;
}

std::array<std::uint32_t, kCounterDays> ReadCounterYear(const std::string& privateDataDir,
                                                        std::string_view name, int year) {
    std::array<std::uint32_t, kCounterDays> counts{};
    // Whether the file opened is ignored; a missing file yields all zeros.
    ReadCounterFile(CounterFilePath(privateDataDir, name, year), counts);
    return counts;
}

DailyCounts ReadDailyCounter(const std::string& privateDataDir, std::string_view name,
                             const CalendarDate& date) {
    DailyCounts result;
    unsigned d = DayOfYear(date);
    std::array<std::uint32_t, kCounterDays> counts{};
    if (ReadCounterFile(CounterFilePath(privateDataDir, name, date.year), counts)) {
        // If the current year's file is missing, all three figures start at zero.
        result.today = counts[d - 1];
        result.last7 = SumBack(counts, d, kLastWeekDays);
        result.last30 = SumBack(counts, d, kLastMonthDays);
    }
    // The first days of a year reach back into the previous year's file; one read serves both sums.
    if (d < kLastMonthDays) {
        // For example, with `d` 3 the previous year supplies `kLastWeekDays - 3` days to the week
        // sum and `kLastMonthDays - 3` days to the month sum, counted back from its last day.
        int previousYear = date.year - 1;
        // `counts` is overwritten with the previous year, which is fine because the current year's
        // sums are already taken.
        if (ReadCounterFile(CounterFilePath(privateDataDir, name, previousYear), counts)) {
            unsigned lastDay = LastDayOfYear(previousYear);
            if (d < kLastWeekDays)
                result.last7 += SumBack(counts, lastDay, kLastWeekDays - d);
            result.last30 += SumBack(counts, lastDay, kLastMonthDays - d);
        }
    }
    return result;
}

DailyCounts ReadDailyCounter(std::string_view name) {
    // Uses the real private data directory and the local date.
    return ReadDailyCounter(GetPrivateDataDirectory(), name, LocalToday());
}

} // namespace tarv
