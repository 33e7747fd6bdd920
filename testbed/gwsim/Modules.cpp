#include "testbed/gwsim/MessageModules.h"
#include "testbed/gwsim/MessageStoreModule.h"
#include "testbed/gwsim/MonitorModules.h"
#include "testbed/gwsim/Simulator.h"

namespace tarv::gwsim {

std::vector<std::unique_ptr<Module>> MakeModules(Role) {
    std::vector<std::unique_ptr<Module>> modules;
    // The status block first: every later module may set its flags.
    modules.push_back(MakeStatusBlockModule());
    modules.push_back(MakePortModule());
    modules.push_back(MakeWebAuthModule());
    // The start and stop events bracket the time the ports are bound.
    modules.push_back(MakeEventModule());
    modules.push_back(MakeTestControlModule());
    // Each sender works only in its own role.
    modules.push_back(MakeSmsOutModule());
    modules.push_back(MakeMmsOutModule());
    modules.push_back(MakeMessageStoreModule());
    modules.push_back(MakeModemHandOverModule());
    return modules;
}

} // namespace tarv::gwsim
