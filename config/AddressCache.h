#pragma once
// Network modem names with their IPv4 socket addresses, shared by the discovery worker and the
// window thread. Every operation takes the cache's lock for a moment only; no network wait
// happens while it is held.

#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

class AddressCache {
  public:
    static constexpr std::size_t kMaxNameLength = 99;

    // Replaces the address of the entry with that name (compared without regard to case), or
    // appends a new entry at the end.
    void CacheSetAddress(std::string_view name, const sockaddr_in& address);
    bool CacheGetAddress(std::string_view name, sockaddr_in& address) const;
    bool CacheRemoveAddress(std::string_view name);
    // The names in insertion order.
    std::vector<std::string> Names() const;

  private:
    struct Entry {
        std::string name;
        sockaddr_in address;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The process's cache of network modems.
AddressCache& NetworkModemAddresses();

} // namespace tarv
