// The status block: created zero-filled at start, watched for the stop request (SMS role), and
// cleared and removed at exit so that the console sees the service gone.
#include "testbed/gwsim/Simulator.h"

#include <cstdio>
#include <cstring>

namespace tarv::gwsim {
namespace {

class StatusBlockModule : public Module {
  public:
    const char* Name() const override { return "status block"; }

    bool Start(Context& context) override {
        context.block = CreateSharedMemory(StatusBlockName(context.role), kStatusBlockSize);
        if (!context.block.IsOpen()) {
            std::fprintf(stderr, "gateway simulator: %s\n", context.block.Error().Text().c_str());
            return false;
        }
        // A block left by an earlier run that ended abruptly may still hold its stop request.
        std::memset(context.block.Data(), 0, context.block.Size());
        return true;
    }

    void Tick(Context& context) override {
        if (context.role == Role::Sms && context.Flag(kStopRequestOffset))
            context.stopRequested = true;
    }

    void Stop(Context& context) override {
        if (context.block.IsOpen())
            std::memset(context.block.Data(), 0, context.block.Size());
        context.block.Close();
        RemoveSharedMemory(StatusBlockName(context.role));
    }
};

} // namespace

std::unique_ptr<Module> MakeStatusBlockModule() {
    return std::make_unique<StatusBlockModule>();
}

} // namespace tarv::gwsim
