// The status page's sources on the running site, apart from the refresh logic so that the logic
// links without the service controller.
#include "status/StatusRefresh.h"

#include "config/Directories.h"
#include "libs/acct/AcctLib.h"
#include "services/ServiceController.h"
#include "status/QueueCount.h"

#include <chrono>

namespace tarv {

ServiceStates SystemStatusSources::Services() {
    ServiceStates states;
    states.smsInstalled = IsSmsServiceInstalled();
    states.smsActive = states.smsInstalled && IsSmsServiceActive();
    states.mmscInstalled = IsMmscServiceInstalled();
    states.mmscActive = states.mmscInstalled && IsMmscServiceActive();
    return states;
}

std::optional<PortConflicts> SystemStatusSources::SmsPortConflicts() {
    SharedMemoryBlock block = OpenSmsStatusBlock(StatusBlockAccess::ReadOnly);
    if (!block.IsOpen())
        return std::nullopt;
    PortConflicts conflicts = ReadPortConflicts(block);
    CloseStatusBlock(block);
    return conflicts;
}

std::optional<PortConflicts> SystemStatusSources::MmscPortConflicts() {
    SharedMemoryBlock block = OpenMmscStatusBlock(StatusBlockAccess::ReadOnly);
    if (!block.IsOpen())
        return std::nullopt;
    PortConflicts conflicts = ReadPortConflicts(block);
    CloseStatusBlock(block);
    return conflicts;
}

CalendarDate SystemStatusSources::Today() {
    return LocalToday();
}

std::uint64_t SystemStatusSources::NowSeconds() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned SystemStatusSources::CountSmsQueue() {
    return tarv::CountSmsQueue();
}
unsigned SystemStatusSources::CountMmsQueue() {
    return tarv::CountMmsQueue();
}
std::string SystemStatusSources::SmsIniPath() {
    return tarv::SmsIniPath();
}
std::string SystemStatusSources::PrivateDataDirectory() {
    return GetPrivateDataDirectory();
}

} // namespace tarv
