#include "platform/ServiceManager.h"

#include "config/Text.h"
#include "platform/PlatformConfig.h"

#include <mutex>
#include <strings.h>

namespace tarv {
namespace {

// A manager the platform configuration names but this build does not have: every open fails, so
// the console reports missing rights instead of touching anything.
class UnavailableServiceManager : public ServiceManager {
  public:
    std::unique_ptr<ServiceManagerSession> Open(ManagerAccess) override {
        error_ = {ENOSYS, "Open"};
        return nullptr;
    }
};

std::mutex managerMutex;
std::unique_ptr<ServiceManager> manager;
std::string managerKey;

} // namespace

ServiceManager& SystemServiceManager() {
    const PlatformConfig& config = GetPlatformConfig();
    std::string key = config.serviceManager + "\n" + config.serviceDir;
    std::lock_guard<std::mutex> lock(managerMutex);
    // The configuration can be replaced (tests point it at a temporary tree); follow it.
    if (!manager || key != managerKey) {
        if (EqualsNoCase(config.serviceManager, "runit"))
            manager = MakeRunitServiceManager(config.serviceDir);
        else
            manager = std::make_unique<UnavailableServiceManager>();
        managerKey = key;
    }
    return *manager;
}

} // namespace tarv
