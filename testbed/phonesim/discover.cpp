// netmodem-discover: one discovery run of the console's own code, for watching by hand what it
// sends and finds. It sends to every subnet of every interface it sees, so it refuses to run in
// the machine's own network: start it inside a network namespace made for the purpose
// (ip netns exec NAME netmodem-discover ...; docs/modem.md shows a whole setup).
//
//   netmodem-discover [--name DEVICE] [--seconds N] [--ini FILE]
//
// Without --name it collects for N seconds (default 20) and prints every phone found; with
// --name it searches for that device and prints where it answered. --ini names the SMSGW.INI
// whose [TarvSMSModem-LastIP] a named search reads and writes (default: a file in /tmp).

#include "modem/NetModemDiscovery.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

std::string Endpoint(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// True when the process runs in a namespace made with "ip netns add" (one of /var/run/netns).
bool InNamedNamespace(std::string& which) {
    struct stat own {};
    if (::stat("/proc/self/ns/net", &own) != 0)
        return false;
    DIR* directory = ::opendir("/var/run/netns");
    if (directory == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(directory)) {
        struct stat named {};
        std::string path = std::string("/var/run/netns/") + entry->d_name;
        if (entry->d_name[0] != '.' && ::stat(path.c_str(), &named) == 0 && named.st_ino == own.st_ino &&
            named.st_dev == own.st_dev) {
            which = entry->d_name;
            found = true;
            break;
        }
    }
    ::closedir(directory);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    std::string name;
    unsigned seconds = 20;
    std::string ini = "/tmp/netmodem-discover-SMSGW.INI";
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (option == "--seconds" && i + 1 < argc)
            seconds = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (option == "--ini" && i + 1 < argc)
            ini = argv[++i];
        else {
            std::fprintf(stderr, "usage: netmodem-discover [--name DEVICE] [--seconds N] [--ini FILE]\n");
            return 2;
        }
    }
    std::string namespaceName;
    if (!InNamedNamespace(namespaceName)) {
        std::fprintf(stderr,
                     "netmodem-discover: not inside a namespace made with ip netns; run it there "
                     "(ip netns exec NAME netmodem-discover ...), never in the machine's own network\n");
        return 2;
    }
    std::printf("namespace %s\n", namespaceName.c_str());
    tarv::AddressCache cache;
    tarv::DiscoveryCounters counters;
    tarv::NetModemEnvironment environment;
    environment.cache = &cache;
    environment.counters = &counters;
    environment.smsIni = ini;
    for (const tarv::ProbeTarget& target :
         tarv::BuildProbeTargets(tarv::ListIpv4Interfaces(), std::nullopt)) {
        in_addr broadcast{htonl(target.broadcast)};
        std::printf("target broadcast %s%s\n", inet_ntoa(broadcast), tarv::IsSwept(target) ? " (swept)" : "");
    }
    std::fflush(stdout);
    int status = 0;
    if (name.empty()) {
        tarv::DiscoverNetModems("", nullptr, seconds, environment);
        for (const std::string& found : cache.Names()) {
            sockaddr_in address{};
            cache.CacheGetAddress(found, address);
            std::printf("found %s at %s\n", found.c_str(), Endpoint(address).c_str());
        }
    } else {
        sockaddr_in address{};
        if (tarv::DiscoverNetModems(name, &address, seconds, environment)) {
            std::printf("found %s at %s\n", name.c_str(), Endpoint(address).c_str());
        } else {
            std::printf("%s did not answer\n", name.c_str());
            status = 1;
        }
    }
    std::printf("probes: %llu broadcast, %llu sweep (%llu not sent); %llu datagrams read\n",
                static_cast<unsigned long long>(counters.broadcastProbes),
                static_cast<unsigned long long>(counters.sweepProbes),
                static_cast<unsigned long long>(counters.unsentProbes),
                static_cast<unsigned long long>(counters.datagrams));
    return status;
}
