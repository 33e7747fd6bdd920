#pragma once
// The gateway simulator: stands in for the gateway's two services in tests and demonstrations.
// One main loop ticks a list of modules, one module per duty (status block, ports, ...); a module
// keeps its own state and meets the others only through the Context.

#include "platform/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarv::gwsim {

enum class Role { Sms, Mmsc };

// The simulator's status block: its size, and the bytes the console knows.
inline constexpr std::size_t kStatusBlockSize = 4096;
inline constexpr std::size_t kStopRequestOffset = 0;     // SMS role only
inline constexpr std::size_t kFirstPortInUseOffset = 2;  // web port (SMS) / MM7 port (MMSC)
inline constexpr std::size_t kSecondPortInUseOffset = 4; // SMPP port

// The block names the simulator creates: the global ones, as a service outside the
// administrator's session would.
const char* StatusBlockName(Role role);

// A request on the SMS role's web port: its head and the client's address. A module that answers
// some paths itself (PHP scripts) adds a handler to the Context; the web login module asks each
// handler in turn before answering a request itself.
struct WebRequest {
    std::string head;
    std::string peerAddress;
};
using WebRequestHandler = std::function<bool(const WebRequest& request, std::string& response)>;

struct Context {
    Role role = Role::Sms;
    SharedMemoryBlock block; // created by the status-block module, which comes first
    bool stopRequested = false;
    std::uint64_t nowMs = 0; // monotonic time of the current tick
    int webListenFd = -1;    // the SMS role's web port while the port module holds it (non-blocking)
    std::vector<WebRequestHandler> webHandlers;

    void SetFlag(std::size_t offset, bool value) {
        if (block.IsOpen() && offset < block.Size())
            *static_cast<volatile std::uint8_t*>(block.Data() + offset) = value ? 1 : 0;
    }
    bool Flag(std::size_t offset) const {
        return block.IsOpen() && offset < block.Size() &&
               *static_cast<volatile const std::uint8_t*>(block.Data() + offset) != 0;
    }
};

class Module {
  public:
    virtual ~Module() = default;
    virtual const char* Name() const = 0;
    // False when the simulator cannot run without this module (it then ends with an error).
    virtual bool Start(Context&) { return true; }
    virtual void Tick(Context&) {}
    // Called in reverse order of Start when the loop ends.
    virtual void Stop(Context&) {}
};

// The modules of a role, in the order they start and tick.
std::vector<std::unique_ptr<Module>> MakeModules(Role role);

std::unique_ptr<Module> MakeStatusBlockModule();
std::unique_ptr<Module> MakePortModule();
// Holds the SMS service's modem and hands it over for a data-connection test.
std::unique_ptr<Module> MakeModemHandOverModule();
// Answers the SMS role's web port with HTTP basic authentication checked against the user file.
std::unique_ptr<Module> MakeWebAuthModule();
// Runs the PHP directory's scripts through php-cgi for requests under /php/ on the web port.
std::unique_ptr<Module> MakePhpModule();

// A setting of the simulator in tarvsms.conf [Simulator]; fallback without a configuration file.
std::string SimulatorSetting(const char* key, const char* fallback = "");

// Runs until a stop signal or the stop request; the process's exit code.
int RunSimulator(Role role);

} // namespace tarv::gwsim
