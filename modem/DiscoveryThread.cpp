#include "modem/DiscoveryThread.h"

namespace tarv {

DiscoveryThread::DiscoveryThread(NetModemEnvironment environment) : environment_(std::move(environment)) {
    environment_.abort = &abortRun_;
}

DiscoveryThread::~DiscoveryThread() {
    Stop();
}

void DiscoveryThread::Start() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runFlag_ = true;
        if (running_)
            return; // a thread told to end after its run goes on instead
    }
    if (thread_.joinable())
        thread_.join(); // it has ended: its last run is over
    abortRun_ = false;
    running_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void DiscoveryThread::ClearRunFlag() {
    std::lock_guard<std::mutex> lock(mutex_);
    runFlag_ = false;
}

void DiscoveryThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runFlag_ = false;
        abortRun_ = true;
    }
    if (thread_.joinable())
        thread_.join();
}

void DiscoveryThread::Loop() {
    for (;;) {
        {
            // Deciding to end and saying so is one step, so that a Start in between is not lost.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!runFlag_ || abortRun_) {
                running_ = false;
                return;
            }
        }
        DiscoverNetModems("", nullptr, kCollectingRunSeconds, environment_);
        if (!abortRun_.load())
            ++completedRuns_;
    }
}

} // namespace tarv
