#pragma once
// Installs, reconfigures, removes, starts, stops and restarts the gateway's two services (the SMS
// gateway service first, always both) and tells whether each is installed and active.

namespace tarv {

class Clock;
class Elevator;
class ServiceManager;

// The two services, as the service manager knows them.
inline constexpr const char kSmsServiceName[] = "TarvSMS";
inline constexpr const char kMmscServiceName[] = "TarvMMSC";

// Interactive operations may offer to repeat themselves elevated; non-interactive ones (the
// command line, and the elevated copy itself) never ask and only report.
enum class ServiceMode { Interactive, NonInteractive };

bool IsSmsServiceActive();
bool IsMmscServiceActive();
bool IsSmsServiceInstalled();
bool IsMmscServiceInstalled();

// True when this process may change the services (write access to the service directory).
bool HasAdminRights();
// True when an elevation command is available.
bool IsVistaOrLater();
// Asks whether to repeat the action with administrator rights; true only for Yes.
bool AskToElevate();

bool InstallServices(ServiceMode mode);
bool RemoveServices(ServiceMode mode);
void StopServices(ServiceMode mode);
void StartServices(ServiceMode mode);
void RestartServices(ServiceMode mode);

// Sets the stop-request byte of the SMS gateway service's status block.
void RequestStop();

// The clock the waits use (tests hand in a fast one); the system clock by default.
void SetServiceClock(Clock* clock);
// The service manager and the elevation the operations use (tests hand in fakes); null restores
// the site's own.
void SetServiceManager(ServiceManager* manager);
void SetElevator(Elevator* elevator);

} // namespace tarv
