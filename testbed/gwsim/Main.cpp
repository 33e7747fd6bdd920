// gwsvc / mmscsvc: the gateway simulator in the role it was built for.
#include "testbed/gwsim/Simulator.h"

int main() {
    return tarv::gwsim::RunSimulator(tarv::gwsim::Role::TARV_GWSIM_ROLE);
}
