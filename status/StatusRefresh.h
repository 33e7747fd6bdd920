#pragma once
// What the status page shows, computed without any window: the queue sizes and their alerts, the
// modem errors, the service status line, the daily statistics and the state of the service
// buttons. The page only puts these texts into its labels.

#include "services/StatusBlock.h"
#include "status/DailyCounter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarv {

inline constexpr unsigned kQueueCountIntervalSeconds = 10;
inline constexpr unsigned kAlwaysReadModemKeys = 201;
inline constexpr std::size_t kModemNameCapacity = 1024;
inline constexpr std::size_t kModemInformationCapacity = 1024;
inline constexpr const char kDefaultQueueAlertSize[] = "100";

inline constexpr const char kServiceNotInstalled[] = "Service is NOT Installed";
inline constexpr const char kServiceNotActive[] = "Service is NOT Active";
inline constexpr const char kServiceActive[] = "Service is Active";
inline constexpr const char kModemServiceNotActive[] = "Service is NOT active";
inline constexpr const char kWebPortInUse[] = "ERROR:  Web Port already in use";
inline constexpr const char kSmppServerPortInUse[] = "ERROR:  SMPP Server Port already in use";
inline constexpr const char kMm7PortInUse[] = "ERROR:  MM7 Port already in use";
inline constexpr const char kSmppPortInUse[] = "ERROR:  SMPP Port already in use";
inline constexpr const char kEmptyQueue[] = "Empty";

// One statistics row: its caption and the one or two counters whose figures it adds.
struct StatisticsRow {
    const char* caption;
    const char* counters[2];
};
inline constexpr std::size_t kStatisticsRowCount = 8;
inline constexpr std::array<StatisticsRow, kStatisticsRowCount> kStatisticsRows = {{
    {"SMS Submitted:", {"SMSSUBMIT", nullptr}},
    {"SMS Sent:", {"SMSSENT", nullptr}},
    {"SMS Received:", {"SMSRECEIVED", nullptr}},
    {"SMS Failed:", {"SMSFAILED", nullptr}},
    {"SMS Retried:", {"SMSRETRY", nullptr}},
    {"MMS Processed:", {"MMSIN-VASP", "MMSIN-USER"}},
    {"MMS Sent:", {"MMSOUT-VASP", "MMSOUT-MMSC"}},
    {"MMS Received", {"MMSIN-MODEM", nullptr}},
}};

struct ServiceStates {
    bool smsInstalled = false;
    bool smsActive = false;
    bool mmscInstalled = false;
    bool mmscActive = false;
};

// Where a refresh gets what it shows. The system implementation asks the service controller, the
// status blocks, the local clock and the queue directories; tests hand in their own.
class StatusSources {
  public:
    virtual ~StatusSources() = default;
    virtual ServiceStates Services() = 0;
    // The port flags of a service's block; nullopt when the block does not open.
    virtual std::optional<PortConflicts> SmsPortConflicts() = 0;
    virtual std::optional<PortConflicts> MmscPortConflicts() = 0;
    virtual CalendarDate Today() = 0;
    virtual std::uint64_t NowSeconds() = 0;
    virtual unsigned CountSmsQueue() = 0;
    virtual unsigned CountMmsQueue() = 0;
    virtual std::string SmsIniPath() = 0;
    virtual std::string PrivateDataDirectory() = 0;
};

// The sources of the running site.
class SystemStatusSources : public StatusSources {
  public:
    ServiceStates Services() override;
    std::optional<PortConflicts> SmsPortConflicts() override;
    std::optional<PortConflicts> MmscPortConflicts() override;
    CalendarDate Today() override;
    std::uint64_t NowSeconds() override;
    unsigned CountSmsQueue() override;
    unsigned CountMmsQueue() override;
    std::string SmsIniPath() override;
    std::string PrivateDataDirectory() override;
};

// The texts of one refresh. Queue texts are only filled when the queues were counted this time;
// the alert flags are the monitor's, kept from the last count.
struct StatusView {
    bool queuesCounted = false;
    std::string smsQueueText;
    std::string mmsQueueText;
    bool smsQueueAlert = false;
    bool mmsQueueAlert = false;
    std::string modemText; // lines end in CR LF
    bool modemAlert = false;
    std::string serviceText;
    bool serviceAlert = false;
    std::array<std::array<std::string, 3>, kStatisticsRowCount> statistics; // today, last 7, last 30
    bool installed = false;                                                 // both services installed
    bool startEnabled = false;
    bool stopEnabled = false;
};

// The state a status page keeps across refreshes (and across the page's life: one per process).
class StatusMonitor {
  public:
    StatusView Refresh(StatusSources& sources);

    // The parts of a refresh, in the order Refresh runs them.
    void CountQueues(StatusSources& sources, StatusView& view);
    void ReadModemInformation(StatusSources& sources, const ServiceStates& states, StatusView& view);
    void ReadServiceStatus(StatusSources& sources, const ServiceStates& states, StatusView& view);
    static void ReadStatistics(StatusSources& sources, StatusView& view);
    static void SetServiceButtons(const ServiceStates& states, StatusView& view);

    // Forgets the last queue count so that the next refresh counts again.
    void ResetQueueCountTime() { lastQueueCount_.reset(); }
    bool SmsQueueAlert() const { return smsQueueAlert_; }
    bool MmsQueueAlert() const { return mmsQueueAlert_; }
    bool ModemAlert() const { return modemAlert_; }
    bool ServiceAlert() const { return serviceAlert_; }

  private:
    std::optional<std::uint64_t> lastQueueCount_;
    bool smsQueueAlert_ = false;
    bool mmsQueueAlert_ = false;
    bool modemAlert_ = false;
    bool serviceAlert_ = false;
};

// A figure as the page shows it: "%u", or nothing for 0.
std::string FigureText(std::uint64_t value);

} // namespace tarv
