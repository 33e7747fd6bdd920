// A discovery answer as a phone (or anything else on the network) might send it: the first byte
// picks a wanted name from the rest or none; the datagram goes through the handler of a run.
// Whatever it holds, a collected entry has a short, colon-free name and a non-zero port, and a
// named match agrees with the wanted name.
#include "config/AddressCache.h"
#include "modem/NetModemDiscovery.h"

#include <arpa/inet.h>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t nameLength = data[0] % 16;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view wanted = rest.substr(0, std::min(nameLength, rest.size()));
    const std::string_view datagram = rest.substr(wanted.size());

    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(8990);
    sender.sin_addr.s_addr = htonl(0x0A180002);
    tarv::AddressCache cache;

    tarv::HandleDiscoveryDatagram(datagram, sender, "", cache, nullptr);
    for (const std::string& name : cache.Names()) {
        sockaddr_in address{};
        if (name.empty() || name.size() > tarv::kDiscoveryAnswerLimit ||
            name.find(':') != std::string::npos || name.find('\0') != std::string::npos ||
            !cache.CacheGetAddress(name, address) || address.sin_port == 0 ||
            address.sin_addr.s_addr != sender.sin_addr.s_addr)
            __builtin_trap();
    }

    sockaddr_in found{};
    if (tarv::HandleDiscoveryDatagram(datagram, sender, wanted, cache, &found)) {
        if (wanted.empty() || found.sin_port == 0 || found.sin_addr.s_addr != sender.sin_addr.s_addr ||
            tarv::MatchDiscoveryResponse(datagram, wanted) != ntohs(found.sin_port))
            __builtin_trap();
    }
    return 0;
}
