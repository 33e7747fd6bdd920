#pragma once
// An in-memory service manager for the controller's tests: services with scripted behaviour
// (how they stop, how soon they start), rights that can be withheld, and a record of every
// changing call with the fake clock's time.

#include "platform/Clock.h"
#include "platform/Elevation.h"
#include "platform/ServiceManager.h"
#include "platform/SharedMemory.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarv::testing {

enum class StopBehaviour {
    AtOnce,        // stopped as soon as the stop control arrives
    OnStopRequest, // ignores the stop control; ends when the status block's stop request is set
    Never,         // stays on its way down
};

struct FakeServiceData {
    ServiceConfig config;
    ServiceState state = ServiceState::Stopped;
    StopBehaviour stopBehaviour = StopBehaviour::AtOnce;
    int startError = 0;          // Start fails with this code
    int changeError = 0;         // ChangeConfig fails with this code
    int deleteError = 0;         // Delete fails with this code
    int queriesUntilRunning = 0; // after Start, the state stays Stopped for this many queries
    bool neverRuns = false;      // Start succeeds but the service never comes up
};

struct FakeCall {
    std::string what; // "create", "change", "start", "stop", "delete"
    std::string service;
    std::uint64_t atMs = 0;
};

class FakeServiceManager : public ServiceManager {
  public:
    explicit FakeServiceManager(Clock& clock) : clock_(clock) {}

    std::unique_ptr<ServiceManagerSession> Open(ManagerAccess access) override;

    bool fullRights = true;
    int createError = 0;
    std::map<std::string, FakeServiceData> services;
    std::vector<FakeCall> calls;
    // Runs inside each Start call (tests look at the surroundings, such as the wait cursor).
    std::function<void()> onStart;

    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const FakeCall& call : calls)
            names.push_back(call.what + " " + call.service);
        return names;
    }

    void Record(const std::string& what, const std::string& service) {
        calls.push_back({what, service, clock_.NowMs()});
    }

  private:
    Clock& clock_;
};

// Reads the SMS status block's stop request the way the gateway service would.
inline bool StopRequested() {
    for (const char* name : {"TARV_SMSGW_ShMem", "Global\\TARV_SMSGW_ShMem"}) {
        SharedMemoryBlock block = OpenSharedMemory(name, false);
        if (block.IsOpen() && block.Size() > 0 && block.Data()[0] != 0)
            return true;
    }
    return false;
}

class FakeService : public Service {
  public:
    FakeService(FakeServiceManager& manager, std::string name, ManagerAccess access)
        : manager_(manager), name_(std::move(name)), access_(access) {}

    bool QueryState(ServiceState& state) override {
        FakeServiceData* data = Data();
        if (data == nullptr)
            return Fail({"QueryState", ENOENT});
        if (data->state == ServiceState::StopPending && data->stopBehaviour == StopBehaviour::OnStopRequest &&
            StopRequested())
            data->state = ServiceState::Stopped;
        if (data->state == ServiceState::Stopped && data->queriesUntilRunning > 0 &&
            --data->queriesUntilRunning == 0)
            data->state = ServiceState::Running;
        state = data->state;
        return true;
    }

    bool ChangeConfig(const ServiceConfig& config) override {
        if (!Writable("ChangeConfig"))
            return false;
        manager_.Record("change", name_);
        if (Data()->changeError != 0)
            return Fail({"ChangeConfig", Data()->changeError});
        Data()->config = config;
        return true;
    }

    bool Start() override {
        if (!Writable("Start"))
            return false;
        manager_.Record("start", name_);
        if (manager_.onStart)
            manager_.onStart();
        FakeServiceData* data = Data();
        if (data->startError != 0)
            return Fail({"Start", data->startError});
        if (data->state == ServiceState::Running)
            return Fail({"Start", kServiceAlreadyRunning});
        if (data->neverRuns)
            return true;
        if (data->queriesUntilRunning == 0)
            data->state = ServiceState::Running;
        return true;
    }

    bool SendStop() override {
        if (!Writable("SendStop"))
            return false;
        manager_.Record("stop", name_);
        FakeServiceData* data = Data();
        if (data->state == ServiceState::Stopped)
            return Fail({"SendStop", ESRCH});
        data->state =
            data->stopBehaviour == StopBehaviour::AtOnce ? ServiceState::Stopped : ServiceState::StopPending;
        return true;
    }

    bool Delete() override {
        if (!Writable("Delete"))
            return false;
        manager_.Record("delete", name_);
        if (Data()->deleteError != 0)
            return Fail({"Delete", Data()->deleteError});
        manager_.services.erase(name_);
        return true;
    }

  private:
    FakeServiceData* Data() {
        auto found = manager_.services.find(name_);
        return found == manager_.services.end() ? nullptr : &found->second;
    }
    bool Writable(const char* call) {
        if (access_ != ManagerAccess::Full)
            return Fail({call, EACCES});
        if (Data() == nullptr)
            return Fail({call, ENOENT});
        return true;
    }

    FakeServiceManager& manager_;
    std::string name_;
    ManagerAccess access_;
};

class FakeSession : public ServiceManagerSession {
  public:
    FakeSession(FakeServiceManager& manager, ManagerAccess access) : manager_(manager), access_(access) {}
    ManagerAccess Access() const override { return access_; }

    std::unique_ptr<Service> OpenService(std::string_view name) override {
        if (manager_.services.count(std::string(name)) == 0) {
            error_ = {"OpenService", ENOENT};
            return nullptr;
        }
        return std::make_unique<FakeService>(manager_, std::string(name), access_);
    }

    std::unique_ptr<Service> CreateService(std::string_view name, const ServiceConfig& config) override {
        if (access_ != ManagerAccess::Full || manager_.createError != 0) {
            error_ = {"CreateService", access_ != ManagerAccess::Full ? EACCES : manager_.createError};
            return nullptr;
        }
        manager_.Record("create", std::string(name));
        manager_.services[std::string(name)].config = config;
        return std::make_unique<FakeService>(manager_, std::string(name), access_);
    }

  private:
    FakeServiceManager& manager_;
    ManagerAccess access_;
};

inline std::unique_ptr<ServiceManagerSession> FakeServiceManager::Open(ManagerAccess access) {
    if (access == ManagerAccess::Full && !fullRights) {
        error_ = {"Open", EACCES};
        return nullptr;
    }
    return std::make_unique<FakeSession>(*this, access);
}

// Records each elevated repeat; what the elevated copy does is the test's to say.
class FakeElevator : public Elevator {
  public:
    bool available = true;
    std::vector<std::vector<std::string>> runs;
    std::function<void(const std::vector<std::string>&)> child;

    bool Available() override { return available; }
    ProcessResult RunElevated(const std::vector<std::string>& arguments, unsigned timeoutMs) override {
        runs.push_back(arguments);
        lastTimeoutMs = timeoutMs;
        if (child)
            child(arguments);
        ProcessResult result;
        result.started = result.finished = true;
        result.exitCode = 0;
        return result;
    }
    unsigned lastTimeoutMs = 0;
};

} // namespace tarv::testing
