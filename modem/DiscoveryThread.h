#pragma once
// The background discovery of the wizard's Select Modem page: while its run flag is set, the
// thread makes one collecting run after another (kCollectingRunSeconds each), putting every phone
// that answers into the AddressCache, which the page walks on its timer.
//
// Use from the page:
//   - create it with the page and call Start(); read the cache (Names(), CacheGetAddress) at any
//     time: a run holds the cache's lock only while it sets one entry, never across a network wait;
//   - on leaving the page call Stop(): it ends the run in progress within some 50 ms and waits for
//     the thread, so the page can go at once. The destructor does the same.
//   - ClearRunFlag() is the gentle end: the thread finishes the run in progress and then ends.
// The cache is environment.cache, by default the process's NetworkModemAddresses().
//
// The runs send on every interface of the network namespace the thread was started in: a test
// of a page that starts one does so only inside a private namespace (see docs/modem.md), or hands
// it an environment whose interface lister returns none.

#include "modem/NetModemDiscovery.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace tarv {

class DiscoveryThread {
  public:
    explicit DiscoveryThread(NetModemEnvironment environment = NetModemEnvironment());
    ~DiscoveryThread();
    DiscoveryThread(const DiscoveryThread&) = delete;
    DiscoveryThread& operator=(const DiscoveryThread&) = delete;

    // Sets the run flag and starts the thread; while the thread runs, only sets the flag.
    void Start();
    // Clears the run flag: the thread ends when the run in progress ends.
    void ClearRunFlag();
    // Clears the run flag, ends the run in progress early and waits for the thread to end.
    void Stop();

    bool RunFlag() const { return runFlag_.load(); }
    // True from Start until the thread's last run ended.
    bool Running() const { return running_.load(); }
    // The collecting runs that ran to their end (not cut short by Stop).
    unsigned CompletedRuns() const { return completedRuns_.load(); }

  private:
    void Loop();

    NetModemEnvironment environment_;
    std::mutex mutex_; // orders the run flag against the thread's decision to end
    std::atomic<bool> runFlag_{false};
    std::atomic<bool> abortRun_{false};
    std::atomic<bool> running_{false};
    std::atomic<unsigned> completedRuns_{0};
    std::thread thread_;
};

} // namespace tarv
