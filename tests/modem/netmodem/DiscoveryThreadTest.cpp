// The discovery thread's life, without a network: its environment lists no interfaces, so its
// runs open no socket and send nothing; a fast clock makes a 120-second run last 120 ms.

#include "modem/DiscoveryThread.h"
#include "../FastClock.h"
#include "testbed/site/SiteTools.h"

#include <gtest/gtest.h>

namespace tarv {
namespace {

using namespace std::chrono_literals;

TEST(DiscoveryThread, RunFlagDecidesWhetherAnotherRunFollows) {
    testing::FastClock clock(1000);
    AddressCache cache;
    DiscoveryCounters counters;
    NetModemEnvironment environment;
    environment.clock = &clock;
    environment.cache = &cache;
    environment.interfaces = [] { return std::vector<Ipv4Interface>{}; };
    environment.smsIni = "/nonexistent-tarv-test/SMSGW.INI";
    environment.counters = &counters;

    DiscoveryThread thread(environment);
    EXPECT_FALSE(thread.Running());
    thread.Start();
    EXPECT_TRUE(thread.RunFlag());
    ASSERT_TRUE(site::WaitUntil([&] { return thread.CompletedRuns() >= 2; }, 20s));

    // Cleared and set again before the run in progress ended: the thread goes on.
    thread.ClearRunFlag();
    thread.Start();
    unsigned runs = thread.CompletedRuns();
    EXPECT_TRUE(site::WaitUntil([&] { return thread.CompletedRuns() >= runs + 2; }, 20s));
    EXPECT_TRUE(thread.Running());

    // Cleared: the run in progress ends at its limit, and the thread with it.
    runs = thread.CompletedRuns();
    thread.ClearRunFlag();
    ASSERT_TRUE(site::WaitUntil([&] { return !thread.Running(); }, 20s));
    EXPECT_GE(thread.CompletedRuns(), runs + 1);

    // Started again after it ended, and stopped in the middle of a run.
    thread.Start();
    EXPECT_TRUE(thread.Running());
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_FALSE(thread.RunFlag());
    EXPECT_EQ(counters.broadcastProbes + counters.sweepProbes, 0u);
    EXPECT_TRUE(cache.Names().empty());
}

} // namespace
} // namespace tarv
