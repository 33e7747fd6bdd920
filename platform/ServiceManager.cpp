#include "platform/ServiceManager.h"

#include "config/Text.h"
#include "platform/MessageBox.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemdServiceManager.h"

#include <mutex>
#include <strings.h>

namespace tarv {
namespace {

// A manager the platform configuration names but this build does not have: every open fails, so
// the console reports missing rights instead of touching anything.
// When there is a reason to give (systemd chosen where it is not the init), the administrator is
// told once, at the first attempt.
class UnavailableServiceManager : public ServiceManager {
  public:
    explicit UnavailableServiceManager(std::string explanation = {}) : explanation_(std::move(explanation)) {}

    std::unique_ptr<ServiceManagerSession> Open(ManagerAccess) override {
        error_ = {"Open", ENOSYS};
        if (!explanation_.empty())
            std::call_once(told_, [this] { ShowMessageBox(explanation_, MessageIcon::Error); });
        return nullptr;
    }

  private:
    std::string explanation_;
    std::once_flag told_;
};

std::mutex managerMutex;
std::unique_ptr<ServiceManager> manager;
std::string managerKey;

} // namespace

bool Service::MayStart(ManagerAccess access) {
    if (access != ManagerAccess::Full)
        return Fail({"Start", EACCES});
    ServiceState state = ServiceState::Stopped;
    QueryState(state);
    if (state == ServiceState::Running)
        return Fail({"Start", kServiceAlreadyRunning});
    return true;
}

ServiceManager& SystemServiceManager() {
    const PlatformConfig& config = GetPlatformConfig();
    std::string key = config.serviceManager + "\n" + config.serviceDir;
    std::lock_guard<std::mutex> lock(managerMutex);
    // The configuration can be replaced (tests point it at a temporary tree); follow it.
    if (!manager || key != managerKey) {
        if (EqualsNoCase(config.serviceManager, "runit"))
            manager = MakeRunitServiceManager(config.serviceDir);
        else if (EqualsNoCase(config.serviceManager, "systemd") && systemd::IsInit())
            manager = MakeSystemdServiceManager(config.serviceDir, config.systemctlCommand);
        else if (EqualsNoCase(config.serviceManager, "systemd"))
            manager = std::make_unique<UnavailableServiceManager>(systemd::NotInitText(config.confFile));
        else
            manager = std::make_unique<UnavailableServiceManager>();
        managerKey = key;
    }
    return *manager;
}

} // namespace tarv
