#include "testbed/gwsim/Simulator.h"

namespace tarv::gwsim {

std::vector<std::unique_ptr<Module>> MakeModules(Role) {
    std::vector<std::unique_ptr<Module>> modules;
    // The status block first: every later module may set its flags.
    modules.push_back(MakeStatusBlockModule());
    modules.push_back(MakePortModule());
    return modules;
}

} // namespace tarv::gwsim
