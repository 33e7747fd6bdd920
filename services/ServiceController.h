#pragma once
// Installs, reconfigures, removes, starts, stops and restarts the gateway's two services (the SMS
// gateway service first, always both) and tells whether each is installed and active.

namespace tarv {

class Clock;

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

} // namespace tarv
