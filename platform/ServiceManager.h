#pragma once
// The service manager that runs the gateway's two services: open it with full rights or read-only,
// open, create, reconfigure, start, stop and delete a service, and query its state. Handles close
// when destroyed. The backend is chosen by the platform configuration ([Services] Manager); "runit"
// is the embedded default. Failures keep errno and the name of the call that failed.

#include "platform/OsError.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

namespace tarv {

enum class ManagerAccess { ReadOnly, Full };

// The states a caller can tell apart. A service that is not supervised at all is Stopped.
enum class ServiceState { Stopped, StartPending, StopPending, Running };

// Auto: started whenever the supervisor starts; Demand: only when asked to.
enum class StartType { Auto, Demand };

struct ServiceConfig {
    std::string executable;  // full path of the program the service runs, started without arguments
    std::string displayName; // the name shown to the administrator
    StartType startType = StartType::Auto;
};

// The error code Service::Start gives when the service runs already (no failure for the caller).
inline constexpr int kServiceAlreadyRunning = EALREADY;

class Service {
  public:
    virtual ~Service() = default;
    virtual bool QueryState(ServiceState& state) = 0;
    // Replaces executable, display name and start type.
    virtual bool ChangeConfig(const ServiceConfig& config) = 0;
    // Asks the service to run; false with kServiceAlreadyRunning when it is running.
    virtual bool Start() = 0;
    // Asks the service to stop and returns at once; the state then shows the way down.
    virtual bool SendStop() = 0;
    // Stops the service, ends its supervision and removes it; it is no longer installed afterwards.
    virtual bool Delete() = 0;
    // The last failure of this service's calls.
    const OsError& LastError() const { return error_; }

  protected:
    bool Fail(const OsError& error) {
        error_ = error;
        return false;
    }
    // What every backend's Start checks first: false with EACCES when the service was opened
    // read-only, with kServiceAlreadyRunning when it runs.
    bool MayStart(ManagerAccess access);
    OsError error_;
};

// One opened manager. A read-only session opens services for queries only; their changing calls
// fail with EACCES.
class ServiceManagerSession {
  public:
    virtual ~ServiceManagerSession() = default;
    virtual ManagerAccess Access() const = 0;
    // The service when it is installed; null otherwise (LastError tells why).
    virtual std::unique_ptr<Service> OpenService(std::string_view name) = 0;
    // Installs a new service; null when it exists already or cannot be created.
    virtual std::unique_ptr<Service> CreateService(std::string_view name, const ServiceConfig& config) = 0;
    const OsError& LastError() const { return error_; }

  protected:
    OsError error_;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // Opens the manager with the access asked for; null when it is refused (Full: this process
    // may not change the services).
    virtual std::unique_ptr<ServiceManagerSession> Open(ManagerAccess access) = 0;
    const OsError& LastError() const { return error_; }

  protected:
    OsError error_;
};

// The manager of this site, as the platform configuration names it.
ServiceManager& SystemServiceManager();

// The runit backend on a service directory (ending in "/").
std::unique_ptr<ServiceManager> MakeRunitServiceManager(const std::string& serviceDirectory);

} // namespace tarv
