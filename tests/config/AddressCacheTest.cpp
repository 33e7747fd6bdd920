/*
 * Checks AddressCache, a name-keyed store of IPv4 socket addresses. Lookups, replacement and
 * removal ignore case. Names lists entries in first-insertion order with their first spelling, and
 * long names are cut to kMaxNameLength. One thread may set entries while another reads, removes
 * and lists.
 */
#include "config/AddressCache.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarv {
namespace {

// The port is stored in network byte order; inet_pton's result is not checked, so an unparsable ip
// leaves the zeroed address.
sockaddr_in Address(const char* ip, unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

TEST(AddressCacheTest, SetGetRemoveKeepInsertionOrderAndIgnoreCase) {
    AddressCache cache;
    sockaddr_in out{};
    EXPECT_FALSE(cache.CacheGetAddress("phone", out));
    EXPECT_FALSE(cache.CacheRemoveAddress("phone"));

    cache.CacheSetAddress("Phone-A", Address("10.0.0.1", 8990));
    cache.CacheSetAddress("Phone-B", Address("10.0.0.2", 8990));
    cache.CacheSetAddress("Phone-C", Address("10.0.0.3", 8990));
    // Names still shows Phone-A, so a replacement keeps the first spelling and position.
    cache.CacheSetAddress("PHONE-A", Address("10.0.0.9", 9000)); // replaces, keeps its place
    EXPECT_EQ(cache.Names(), (std::vector<std::string>{"Phone-A", "Phone-B", "Phone-C"}));
    ASSERT_TRUE(cache.CacheGetAddress("phone-a", out));
    EXPECT_EQ(out.sin_addr.s_addr, Address("10.0.0.9", 0).sin_addr.s_addr);
    EXPECT_EQ(ntohs(out.sin_port), 9000);

    // Removing the last entry keeps the end right: a new entry lands after Phone-B.
    EXPECT_TRUE(cache.CacheRemoveAddress("phone-c"));
    // If removing Phone-C had left a stale end, Phone-D would not follow Phone-B.
    cache.CacheSetAddress("Phone-D", Address("10.0.0.4", 8990));
    EXPECT_TRUE(cache.CacheRemoveAddress("Phone-A"));
    EXPECT_EQ(cache.Names(), (std::vector<std::string>{"Phone-B", "Phone-D"}));
    EXPECT_FALSE(cache.CacheGetAddress("Phone-A", out));

    std::string longName(150, 'x');
    // The 150-character name is stored cut to kMaxNameLength, yet a lookup with the full name
    // still finds it.
    cache.CacheSetAddress(longName, Address("10.0.0.5", 1));
    EXPECT_EQ(cache.Names().back().size(), AddressCache::kMaxNameLength);
    EXPECT_TRUE(cache.CacheGetAddress(longName, out));
}

TEST(AddressCacheTest, DiscoveryAndWindowThreadsShareTheCache) {
    AddressCache cache;
    std::atomic<bool> done{false};
    std::thread discovery([&] {
        // Runs 2000 rounds over 50 names, modem0 to modem49, while the main loop reads, removes
        // modem13 and lists until done.
        for (int round = 0; round < 2000; ++round)
            cache.CacheSetAddress("modem" + std::to_string(round % 50), Address("10.1.1.1", 8990));
        done = true;
    });
    sockaddr_in out{};
    while (!done) {
        cache.CacheGetAddress("modem7", out);
        cache.CacheRemoveAddress("modem13");
        (void)cache.Names();
    }
    discovery.join();
    // Round 1999 sets modem49 and nothing removes it, so it must be there; only 50 distinct names
    // ever exist.
    EXPECT_TRUE(cache.CacheGetAddress("modem49", out));
    EXPECT_LE(cache.Names().size(), 50u);
}

} // namespace
} // namespace tarv
