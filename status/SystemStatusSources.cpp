// The status page's sources on the running site, apart from the refresh logic so that the logic
// links without the service controller.
#include "status/StatusRefresh.h"

#include "config/Directories.h"
#include "libs/acct/AcctLib.h"
#include "services/ServiceController.h"
#include "status/QueueCount.h"

#include <chrono>

namespace tarv {
namespace {

// The display only reads the block, so that a console without rights to the service's block
// still shows its flags.
std::optional<PortConflicts> ReadConflictsOnce(SharedMemoryBlock (*open)(StatusBlockAccess)) {
    SharedMemoryBlock block = open(StatusBlockAccess::ReadOnly);
    if (!block.IsOpen())
        return std::nullopt;
    PortConflicts conflicts = ReadPortConflicts(block);
    CloseStatusBlock(block);
    return conflicts;
}

} // namespace

ServiceStates SystemStatusSources::Services() {
    ServiceStates states;
    states.smsInstalled = IsSmsServiceInstalled();
    states.smsActive = states.smsInstalled && IsSmsServiceActive();
    states.mmscInstalled = IsMmscServiceInstalled();
    states.mmscActive = states.mmscInstalled && IsMmscServiceActive();
    return states;
}

std::optional<PortConflicts> SystemStatusSources::SmsPortConflicts() {
    return ReadConflictsOnce(OpenSmsStatusBlock);
}

std::optional<PortConflicts> SystemStatusSources::MmscPortConflicts() {
    return ReadConflictsOnce(OpenMmscStatusBlock);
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
