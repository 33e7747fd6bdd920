/*
 * Keeps name/address pairs in a vector under one mutex, matching names without regard to case on
 * at most their first kMaxNameLength characters. Set, get and remove each scan the whole list, so
 * their cost grows with the number of entries. NetworkModemAddresses hands out one process-wide
 * instance.
 */
#include "config/AddressCache.h"

#include "config/Text.h"

#include <algorithm>

namespace tarv {

void AddressCache::CacheSetAddress(std::string_view name, const sockaddr_in& address) {
    // Names longer than an entry holds are kept cut, as the fixed entry would keep them; a later
    // lookup with the full name then finds the entry as well.
    std::string_view kept = name.substr(0, kMaxNameLength);
    std::lock_guard<std::mutex> lock(mutex_);
    // Set appends only when no entry matches, so each cut name appears at most once, ignoring
    // case.
    for (Entry& entry : entries_) {
        if (EqualsNoCase(entry.name, kept)) {
            entry.address = address;
            return;
        }
    }
    entries_.push_back(Entry{std::string(kept), address});
}

bool AddressCache::CacheGetAddress(std::string_view name, sockaddr_in& address) const {
    // Cut the same way as on set, so a longer name finds the entry stored under its first 99
    // characters.
    std::string_view kept = name.substr(0, kMaxNameLength);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (EqualsNoCase(entry.name, kept)) {
            address = entry.address;
            return true;
        }
    }
    return false;
}

bool AddressCache::CacheRemoveAddress(std::string_view name) {
    std::string_view kept = name.substr(0, kMaxNameLength);
    std::lock_guard<std::mutex> lock(mutex_);
    // At most one entry can match, because set never adds a duplicate.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& entry) { return EqualsNoCase(entry.name, kept); });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

std::vector<std::string> AddressCache::Names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so callers can walk the names after the lock is released.
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_)
        names.push_back(entry.name);
    return names;
}

AddressCache& NetworkModemAddresses() {
    // A function-local static, built once on the first call even when threads race.
    static AddressCache cache;
    return cache;
}

} // namespace tarv
