/*
 * Builds one StatusView from a StatusSources, and StatusMonitor carries the alert flags and the
 * time of the last queue count from one call to the next. Refresh counts the queues first, and
 * skips the count when the last one ran less than kQueueCountIntervalSeconds ago. It then fetches
 * the service states once and hands that one snapshot to the modem, service-line and button steps.
 * Statistics read the day counters from the private-data directory for the date the sources give,
 * and add up each row's counters.
 */
#include "status/StatusRefresh.h"

#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "queues/MessageFiles.h"

#include <dirent.h>
#include <unordered_set>

namespace tarv {
namespace {

constexpr std::size_t kThresholdCapacity = 32;

// The names in a directory. The modem walk asks for up to some hundred error files a second, of
// which nearly all are missing; one listing answers for all of them.
std::unordered_set<std::string> DirectoryNames(const std::string& directory) {
    std::unordered_set<std::string> names;
    // A directory that cannot be opened gives an empty set, so every modem's error file counts as
    // absent.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// The queue text and the alert of one queue size against the configured threshold (0: never).
void QueueFigure(unsigned count, unsigned long threshold, std::string& text, bool& alert) {
    // Example: with a threshold of 100, a count of 101 alerts and a count of 100 does not. A
    // threshold of 0 never alerts. A zero count shows the empty-queue text rather than a number.
    alert = threshold != 0 && count > threshold;
    text = count == 0 ? std::string(kEmptyQueue) : FormatUnsigned(count);
}

// The status line of one service; alert stays false only for an active service without a port
// conflict (or without a block to ask).
std::string ServiceLine(bool installed, bool active, const std::optional<PortConflicts>& conflicts,
                        const char* firstPortText, const char* secondPortText, bool& alert) {
    // Starts as an alert so that every early return reports one. The first port flag wins when
    // both are set, and nullopt conflicts count as no conflict.
    alert = true;
    if (!installed)
        return kServiceNotInstalled;
    if (!active)
        return kServiceNotActive;
    if (conflicts && conflicts->firstPortInUse)
        return firstPortText;
    if (conflicts && conflicts->secondPortInUse)
        return secondPortText;
    alert = false;
    return kServiceActive;
}

} // namespace

std::string FigureText(std::uint64_t value) {
    return value == 0 ? std::string() : std::to_string(value);
}

StatusView StatusMonitor::Refresh(StatusSources& sources) {
    StatusView view;
    CountQueues(sources, view);
    ServiceStates states = sources.Services();
    ReadModemInformation(sources, states, view);
    ReadServiceStatus(sources, states, view);
    ReadStatistics(sources, view);
    SetServiceButtons(states, view);
    return view;
}

void StatusMonitor::CountQueues(StatusSources& sources, StatusView& view) {
    std::uint64_t now = sources.NowSeconds();
    // Inside the interval, the queue texts stay empty and queuesCounted stays false, so the page
    // keeps its old texts; only the kept alerts are copied.
    if (lastQueueCount_ && now - *lastQueueCount_ < kQueueCountIntervalSeconds) {
        view.smsQueueAlert = smsQueueAlert_;
        view.mmsQueueAlert = mmsQueueAlert_;
        return;
    }
    // The threshold is read again at each count, so an INI change takes effect at the next count.
    // The same SMS threshold also governs the MMS queue.
    unsigned long threshold = ParseDecimal(ReadProfileString(
        sources.SmsIniPath(), "SMSGW", "AlertEMailQueueSize", kDefaultQueueAlertSize, kThresholdCapacity));
    QueueFigure(sources.CountSmsQueue(), threshold, view.smsQueueText, smsQueueAlert_);
    QueueFigure(sources.CountMmsQueue(), threshold, view.mmsQueueText, mmsQueueAlert_);
    view.queuesCounted = true;
    view.smsQueueAlert = smsQueueAlert_;
    view.mmsQueueAlert = mmsQueueAlert_;
    // Recorded only after a real count, so the interval runs from the last count, not from the
    // last refresh.
    lastQueueCount_ = now;
}

void StatusMonitor::ReadModemInformation(StatusSources& sources, const ServiceStates& states,
                                         StatusView& view) {
    view.modemText.clear();
    // While the SMS service is missing or stopped, no error files are read and the modem line
    // always alerts.
    if (!states.smsInstalled || !states.smsActive) {
        view.modemText = kModemServiceNotActive;
        view.modemAlert = modemAlert_ = true;
        return;
    }
    std::string ini = sources.SmsIniPath();
    std::string privateDir = sources.PrivateDataDirectory();
    // A single listing serves the whole key walk. A modem's error file is read only when its exact
    // name appears in that listing.
    std::unordered_set<std::string> present = DirectoryNames(privateDir);
    std::string key;
    // Keys Modem1 to Modem201 are always read, so gaps among them are skipped; after that the walk
    // stops at the first empty name. Example: with only Modem1 and Modem205 set, the empty
    // Modem201 ends the walk and Modem205 is never read.
    for (unsigned i = 1;; ++i) {
        key = "Modem" + std::to_string(i);
        std::string name = ReadProfileString(ini, "SMSGW", key, "", kModemNameCapacity);
        if (!name.empty() && present.count(ErrorFileName(name, ErrorSource::Connection))) {
            std::string error = ReadErrorFile(privateDir, name, ErrorSource::Connection);
            if (!error.empty()) {
                // Each piece goes through AppendBounded with kModemInformationCapacity as its
                // bound.
                AppendBounded(view.modemText, name, kModemInformationCapacity);
                AppendBounded(view.modemText, " : ", kModemInformationCapacity);
                AppendBounded(view.modemText, error, kModemInformationCapacity);
                AppendBounded(view.modemText, "\r\n", kModemInformationCapacity);
            }
        }
        // Past the keys that are always read, the list ends at its first empty entry.
        if (i >= kAlwaysReadModemKeys && name.empty())
            break;
    }
    // The modem alert is on exactly when some modem added a line.
    view.modemAlert = modemAlert_ = !view.modemText.empty();
}

void StatusMonitor::ReadServiceStatus(StatusSources& sources, const ServiceStates& states, StatusView& view) {
    bool alert = false;
    std::optional<PortConflicts> smsConflicts;
    // Port flags are asked only of an active service; for a missing or stopped service,
    // ServiceLine returns before it looks at them.
    if (states.smsInstalled && states.smsActive)
        smsConflicts = sources.SmsPortConflicts();
    view.serviceText = ServiceLine(states.smsInstalled, states.smsActive, smsConflicts, kWebPortInUse,
                                   kSmppServerPortInUse, alert);
    // The MMSC service is only looked at when the SMS gateway service has nothing to report.
    if (!alert) {
        std::optional<PortConflicts> mmscConflicts;
        if (states.mmscInstalled && states.mmscActive)
            mmscConflicts = sources.MmscPortConflicts();
        view.serviceText = ServiceLine(states.mmscInstalled, states.mmscActive, mmscConflicts, kMm7PortInUse,
                                       kSmppPortInUse, alert);
    }
    // The line shown is the SMS one when it alerts, else the MMSC one, so a healthy SMS service
    // with a stopped MMSC still alerts.
    view.serviceAlert = serviceAlert_ = alert;
}

void StatusMonitor::ReadStatistics(StatusSources& sources, StatusView& view) {
    std::string privateDir = sources.PrivateDataDirectory();
    CalendarDate today = sources.Today();
    for (std::size_t row = 0; row < kStatisticsRows.size(); ++row) {
        DailyCounts total;
        // A null second slot marks a row with one counter. Two counters add into the wide
        // DailyCounts. Example: "MMS Processed" sums MMSIN-VASP and MMSIN-USER for each of its
        // three figures.
        for (const char* counter : kStatisticsRows[row].counters)
            if (counter)
                total += ReadDailyCounter(privateDir, counter, today);
        // Zero figures come out as empty cells.
        view.statistics[row] = {FigureText(total.today), FigureText(total.last7), FigureText(total.last30)};
    }
}

void StatusMonitor::SetServiceButtons(const ServiceStates& states, StatusView& view) {
    // Start and stop are enabled only when both services are installed. Stop needs both services
    // active, and start is offered when either one is stopped, so the two are never enabled
    // together.
    view.installed = states.smsInstalled && states.mmscInstalled;
    bool bothActive = states.smsActive && states.mmscActive;
    view.stopEnabled = view.installed && bothActive;
    view.startEnabled = view.installed && !bothActive;
}

} // namespace tarv
