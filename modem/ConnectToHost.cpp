/*
 * Turns a host text into a connected TCP socket. ConnectToHost cuts a "#n" alias suffix first,
 * then passes prefixed texts to the network-modem branch (the environment's hook or
 * ConnectNetModemHost) and all others to ConnectToPlainHost. That function connects a dotted
 * address directly, or resolves a name and tries its addresses from a tick-chosen start. Every
 * path uses the caller's one socket and reports only success or failure.
 */
#include "modem/ConnectToHost.h"

#include "config/Text.h"
#include "modem/NetModemDiscovery.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarv {

namespace {

// Repeats the connect while a signal interrupts it; any other failure ends the attempt at once.
bool ConnectTo(int socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    int result;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool HasNetModemPrefix(std::string_view host) {
    // sizeof counts the terminator, so length is the prefix's visible characters, and only that
    // many leading characters of host are compared.
    constexpr std::size_t length = sizeof kNetModemHostPrefix - 1;
    return host.size() >= length && FindNoCase(host.substr(0, length), kNetModemHostPrefix) == 0;
}

} // namespace

std::string CutHostAlias(std::string_view host) {
    std::string text(host.substr(0, std::min(host.size(), kMaxHostText)));
    // "host#2" becomes "host"; "host#" also loses its "#", since all_of over an empty range is
    // true; "a#b2" stays whole because a non-digit follows its last "#".
    std::size_t hash = text.rfind('#');
    if (hash != std::string::npos && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(hash) + 1,
                                                 text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        text.resize(hash);
    return text;
}

std::vector<std::uint32_t> ResolveIpv4(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::uint32_t> addresses;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET)
            continue;
        std::uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

namespace {

// An address or a host name on a port, without the network-modem prefix.
int ConnectToPlainHost(int socket, const std::string& text, std::uint16_t port,
                       const ConnectEnvironment& environment) {
    std::string dotted = text;
    // A text that NormaliseIpAddress accepts is parsed as a dotted address; if that parse fails, 1
    // is returned with no fallback to name resolution.
    if (NormaliseIpAddress(dotted)) {
        in_addr address{};
        if (inet_pton(AF_INET, dotted.c_str(), &address) != 1)
            return 1;
        return ConnectTo(socket, address.s_addr, port) ? 0 : 1;
    }

    std::vector<std::uint32_t> addresses =
        environment.resolve ? environment.resolve(text) : ResolveIpv4(text);
    if (addresses.empty())
        return 1;
    // Successive connects start at different addresses, spreading the load over a name's hosts.
    std::size_t first = static_cast<std::size_t>(environment.clock->NowMs() % addresses.size());
    for (std::size_t tried = 0; tried < addresses.size(); ++tried) {
        if (ConnectTo(socket, addresses[(first + tried) % addresses.size()], port))
            return 0;
    }
    return 1;
}

} // namespace

bool ConnectNetModemHost(int socket, std::string_view hostText, const ConnectEnvironment& environment,
                         const NetModemEnvironment& netModems) {
    if (!HasNetModemPrefix(hostText))
        return false;
    std::string rest(hostText.substr(sizeof kNetModemHostPrefix - 1));
    // Without a dot the rest is a device name, and a colon in it is not read as a port.
    if (rest.find('.') == std::string::npos)
        return ConnectToNetModem(socket, rest, netModems);

    std::uint16_t port = kNetModemDefaultPort;
    std::size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        std::uint32_t number = 0;
        // Digits are read up to the first non-digit: ":9000x" gives 9000, while ":" or ":0" leave
        // kNetModemDefaultPort. The check inside the loop fails before a long digit run can wrap.
        for (std::size_t i = colon + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
            number = number * 10 + static_cast<std::uint32_t>(rest[i] - '0');
            if (number > 65535)
                return false;
        }
        if (number != 0)
            port = static_cast<std::uint16_t>(number);
        rest.resize(colon);
    }
    return ConnectToPlainHost(socket, rest, port, environment) == 0;
}

int ConnectToHost(int socket, std::string_view host, std::uint16_t port,
                  const ConnectEnvironment& environment) {
    // The alias suffix is cut before anything else, so neither connector ever sees it.
    std::string text = CutHostAlias(host);
    if (HasNetModemPrefix(text)) {
        if (environment.netModem)
            return environment.netModem(socket, text) ? 0 : 1;
        return ConnectNetModemHost(socket, text, environment, NetModemEnvironment()) ? 0 : 1;
    }
    return ConnectToPlainHost(socket, text, port, environment);
}

} // namespace tarv
